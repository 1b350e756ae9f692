#include "program/launcher_windows.h"

#include <thread>
#include <vector>

#include "base/context.h"
#include "base/format.h"
#include "base/signal.h"
#include "base/winpath.h"
#include "build_settings.h"
#include "platform/child.h"
#include "platform/console.h"
#include "platform/constants.h"
#include "platform/job.h"
#include "platform/self.h"
#include "platform/window_station.h"
#include "program/console_relay.h"
#include "program/deployment_log_windows.h"
#include "program/error_line.h"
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

constexpr const char* invisibleStationLine =
    "Hier kann niemand die Entfernung bestätigen (keine sichtbare Fensterstation, etwa in "
    "Sitzung 0 oder als Dienst); es wurde nichts entfernt. Verteilwerkzeuge starten das Programm "
    "mit --unattended.\n";
constexpr const char* unattendedNeedsRightsLine =
    "Für --unattended sind Administratorrechte nötig (als Administrator oder als LocalSystem "
    "starten); es wurde nichts entfernt.\n";

enum class Mode { interactive, unattended };

// Interactively no limit applies before the worker's first output, so its confirmation box may
// stay open as long as the user likes. Unattended nothing waits for a person: the limit runs from
// the worker's start.
void watchTimeLimit(Mode mode, const base::OneShotSignal& started, const base::OneShotSignal& done,
                    base::Context& runContext, std::chrono::nanoseconds limit) {
  if (mode == Mode::interactive && !base::waitEither(started, done)) return;
  if (!done.waitFor(limit)) runContext.cancel();
}

struct WorkerRun {
  bool timedOut = false;
  base::Result<std::uint32_t> result = base::Error();
  std::string output;
};

// Starts the worker, relays its output to the console, the output copy and `log` (when given),
// waits for its end and hands the run to `finish`, which tells the outcome and lets the console
// finish; its result is the exit code.
template <class Finish>
int runWorker(const std::string& ownExecutable, const Timings& timings, Mode mode,
              base::Writer* log, Finish finish) {
  base::Context runContext;
  MemoryWriter outputCopy;
  ConsoleRelay console;
  // The copy first: it decides the outcome and cannot fail; the console and the log never fail
  // or wait.
  std::vector<base::Writer*> destinations{&outputCopy, &console};
  if (log != nullptr) destinations.push_back(log);
  DuplicatingWriter duplicate(std::move(destinations));
  base::OneShotSignal started;
  base::OneShotSignal done;
  ProgressOutput progress(duplicate, started);

  platform::ChildOptions worker;
  worker.program = ownExecutable;
  worker.arguments = {"--worker"};
  worker.workingDirectory = base::winpath::parent(ownExecutable);
  worker.standardInput = std::string(settings::handshakeLine);
  if (mode == Mode::unattended) *worker.standardInput += settings::unattendedLine;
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

  WorkerRun run;
  std::thread watcher([&] {
    watchTimeLimit(mode, started, done, runContext, timings.workerTimeLimit);
    run.timedOut = runContext.done();
  });
  {
    // Ctrl+C or Ctrl+Break would end the launcher alone and leave the worker's outcome untold.
    // Without the handler the run goes on just the same, only without that protection.
    auto interruptsIgnored = platform::ConsoleInterruptsIgnored::start();
    auto child = platform::Child::start(std::move(worker));
    if (child) {
      run.result = child->wait();
    } else {
      run.result = child.error();
      // Said where the output goes, so that the failure box and the log name the cause; the
      // cause before the path, which may be long, since the box keeps only the output's start.
      (void)duplicate.write(base::format(
          "Der Entfernungsvorgang (--worker) konnte nicht gestartet werden: %s; Programm: %s\n",
          {withWindowsCode(child.error()), ownExecutable}));
    }
  }
  done.close();
  watcher.join();
  run.output = outputCopy.bytes();
  const int exitCode = finish(run, console);
  runContext.cancel();
  return exitCode;
}

int elevatedLauncher(const std::string& ownExecutable, const Timings& timings) {
  return runWorker(ownExecutable, timings, Mode::interactive, nullptr,
                   [&](const WorkerRun& run, ConsoleRelay& console) {
                     // The console gets as long as the worker's output did; a stalled one must
                     // not hold back the outcome, which the output copy already has in full.
                     (void)console.finish(timings.workerGrace);
                     auto outcome = decideOutcome(run.timedOut, run.result, run.output);
                     if (outcome.boxText) message(*outcome.boxText, outcome.boxFlags);
                     return outcome.exitCode;
                   });
}

void reportLogFailure(const DeploymentLog& log) {
  (void)platform::writeStandardError(
      base::format("Protokoll %s kann nicht geschrieben werden: %s\n",
                   {log.path(), withWindowsCode(log.error())}));
}

}  // namespace

int launcherMain(const std::string& ownExecutable, const Timings& timings) {
  // Before any box: where no one can see one, a confirmation would wait for ever or count as No,
  // and a deployment tool would read the exit code 0 of a removal that never ran.
  auto visible = platform::windowStationVisible();
  if (!visible || !*visible) {
    std::string line = invisibleStationLine;
    if (!visible) {
      line = base::format(
          "Fensterstation nicht prüfbar: %s; es wurde nichts entfernt. Verteilwerkzeuge starten "
          "das Programm mit --unattended.\n",
          {withWindowsCode(visible.error())});
    }
    (void)platform::writeStandardError(line);
    return 1;
  }
  if (!platform::elevated()) {
    // Already asked once, or unable to mark the request so that a copy could tell: asking
    // (again) could go on for ever.
    if (platform::environmentVariable(elevationRequestedVariable) == elevationRequestedValue ||
        platform::setEnvironmentVariable(elevationRequestedVariable, elevationRequestedValue)
            .failed()) {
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

int unattendedLauncherMain(const std::string& ownExecutable, const Timings& timings) {
  // No one could consent to an elevation prompt.
  if (!platform::elevated()) {
    (void)platform::writeStandardError(unattendedNeedsRightsLine);
    return 1;
  }
  auto log = DeploymentLog::open();
  const bool logFailedAtOpen = log.error().failed();
  if (logFailedAtOpen) reportLogFailure(log);
  return runWorker(ownExecutable, timings, Mode::unattended, &log,
                   [&](const WorkerRun& run, ConsoleRelay& console) {
                     auto outcome = decideUnattendedOutcome(run.timedOut, run.result);
                     (void)console.write(outcome.closingLine + "\n");
                     (void)console.finish(timings.workerGrace);
                     log.writeLine(outcome.closingLine);
                     if (!logFailedAtOpen && log.error().failed()) reportLogFailure(log);
                     return outcome.exitCode;
                   });
}

}  // namespace program
