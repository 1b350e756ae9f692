#include "program/worker_windows.h"

#include <string>

#include "base/format.h"
#include "build_settings.h"
#include "platform/constants.h"
#include "platform/job.h"
#include "platform/privilege.h"
#include "platform/self.h"
#include "program/message_windows.h"
#include "program/run_windows.h"

namespace program {
namespace {

constexpr std::size_t handshakeReadLimit = 256;

constexpr const char* confirmationText =
    "Ostrel Dizuza Davev auf diesem PC entfernen?\n\nLaufende Ostrel-Verbindungen einschließlich "
    "der Windows-Zadazirorid werden beendet. Lokale Ostrel-Dienste, Anmeldedaten und Programme "
    "für diese Installation werden entfernt. Bei gemeinsamer Installation umfasst das die "
    "Techniker-App. Windows Update kann weiterlaufen.";

}  // namespace

base::Error containWorker() {
  auto job = platform::createJobObject();
  if (!job) return job.error();
  if (auto error = platform::setJobExtendedLimits(*job, platform::jobObjectLimitKillOnJobClose);
      error.failed()) {
    return error;
  }
  if (auto error = platform::assignCurrentProcessToJob(*job); error.failed()) return error;
  // The system closes the last handle when the worker ends; that is what kills the job's members.
  job->release();
  return {};
}

int workerMain(const Stages& stages, const Timings& timings) {
  if (!platform::elevated()) return 1;
  // The unattended launcher writes a second line after the handshake: its command line was the
  // consent, so no one is asked. Anything else, the second line alone among it, is no launcher.
  const std::string input = platform::readStandardInput(handshakeReadLimit);
  std::string unattended(settings::handshakeLine);
  unattended += settings::unattendedLine;
  if (input != settings::handshakeLine && input != unattended) return 1;
  if (input == settings::handshakeLine) {
    auto answer = message(confirmationText,
                          platform::mbYesNo | platform::mbIconQuestion | platform::mbDefButton2);
    // A box that could not be shown (0; under Wine without a display, -1) is no answer: a
    // deployment tool must not read a declined removal's exit code for a removal nobody was asked
    // about. No and Escape (Cancel) are answers.
    if (answer != platform::idYes && answer != platform::idNo && answer != platform::idCancel) {
      printLine(
          "Die Bestätigung konnte nicht angezeigt werden; es wurde nichts entfernt. "
          "Verteilwerkzeuge starten das Programm mit --unattended.");
      return 1;
    }
    if (answer != platform::idYes) return 2;
  }
  printLine("Ostrel Dizuza Davev wird entfernt …");
  if (auto error = containWorker(); error.failed()) {
    printLine(base::format("Zeitbegrenzung konnte nicht vorbereitet werden: %s", {error.text()}));
    return 1;
  }
  // Product processes that run as LocalSystem open for termination only with this privilege,
  // which an administrator holds disabled. Without it they are merely left running, which later
  // stages report, so a failure here is no error of its own.
  (void)platform::enablePrivilege(platform::debugPrivilege);
  return run(stages, timings);
}

}  // namespace program
