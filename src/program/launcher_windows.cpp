#include "program/launcher_windows.h"

#include <thread>

#include "base/context.h"
#include "base/signal.h"
#include "base/winpath.h"
#include "build_settings.h"
#include "platform/child.h"
#include "platform/console.h"
#include "platform/constants.h"
#include "platform/job.h"
#include "platform/self.h"
#include "program/console_relay.h"
#include "program/message_windows.h"
#include "program/outcome_windows.h"
#include "program/progress_output.h"

namespace program {
namespace {

constexpr const char* elevationRefusedText =
    "Windows hat keine Administratorrechte erteilt. Die Installation bleibt erhalten.";

// Set by a launcher without administrator rights before it asks for them, and inherited by the
// copy that Windows starts. With User Account Control switched off "runas" starts a copy that is
// still not elevated; finding the mark, that copy gives up instead of asking again, endlessly.
// The program reads no other environment variable.
constexpr const char* elevationRequestedVariable = "OSTREL_DIZUZA_DAVEV_ENTFERNEN_ERHOEHT";
constexpr const char* elevationRequestedValue = "1";

// No limit applies before the worker's first output, so its confirmation box may stay open as
// long as the user likes.
void watchTimeLimit(const base::OneShotSignal& started, const base::OneShotSignal& done,
                    base::Context& runContext, std::chrono::nanoseconds limit) {
  if (!base::waitEither(started, done)) return;
  if (!done.waitFor(limit)) runContext.cancel();
}

int elevatedLauncher(const std::string& ownExecutable, const Timings& timings) {
  base::Context runContext;
  MemoryWriter outputCopy;
  ConsoleRelay console;
  // The copy first: it decides the outcome and cannot fail; the console never fails or waits.
  DuplicatingWriter duplicate({&outputCopy, &console});
  base::OneShotSignal started;
  base::OneShotSignal done;
  ProgressOutput progress(duplicate, started);

  platform::ChildOptions worker;
  worker.program = ownExecutable;
  worker.arguments = {"--worker"};
  worker.workingDirectory = base::winpath::parent(ownExecutable);
  worker.standardInput = std::string(settings::handshakeLine);
  worker.output = &progress;
  worker.context = &runContext;
  worker.waitDelay = timings.workerGrace;
  // Inside a job (a build runner's, a remote tool's) the worker could not join a job of its own
  // on Windows 7, which has no nested jobs; outside the outer job it can, where that job allows.
  auto breakaway = platform::jobAllowsBreakaway();
  worker.breakawayFromJob = breakaway && *breakaway;
  // The user's keys and a closed window reach only the launcher: the worker, with a console of
  // its own, runs its sequence to the end even when the launcher is gone, and its output still
  // comes through the pipe.
  worker.ownConsole = true;

  bool timedOut = false;
  std::thread watcher([&] {
    watchTimeLimit(started, done, runContext, timings.workerTimeLimit);
    timedOut = runContext.done();
  });
  base::Result<std::uint32_t> result = base::Error();
  {
    // Ctrl+C or Ctrl+Break would end the launcher alone and leave the worker's outcome untold.
    // Without the handler the run goes on just the same, only without that protection.
    auto interruptsIgnored = platform::ConsoleInterruptsIgnored::start();
    auto child = platform::Child::start(std::move(worker));
    result = child ? child->wait() : base::Result<std::uint32_t>(child.error());
  }
  done.close();
  watcher.join();
  // The console gets as long as the worker's output did; a stalled one must not hold back the
  // outcome, which the output copy already has in full.
  (void)console.finish(timings.workerGrace);

  auto outcome = decideOutcome(timedOut, result, outputCopy.bytes());
  if (outcome.boxText) message(*outcome.boxText, outcome.boxFlags);
  runContext.cancel();
  return outcome.exitCode;
}

}  // namespace

int launcherMain(const std::string& ownExecutable, const Timings& timings) {
  if (!elevated()) {
    // Already asked once, or unable to mark the request so that a copy could tell: asking
    // (again) could go on for ever.
    if (platform::environmentVariable(elevationRequestedVariable) == elevationRequestedValue ||
        platform::setEnvironmentVariable(elevationRequestedVariable, elevationRequestedValue)) {
      message(elevationRefusedText, platform::mbIconInformation);
      return 1;
    }
    auto handed = platform::shellExecute("runas", ownExecutable, platform::swShowNormal);
    if (!handed || *handed <= 32) {
      message(elevationRefusedText, platform::mbIconInformation);
      return 1;
    }
    return 0;
  }
  return elevatedLauncher(ownExecutable, timings);
}

}  // namespace program
