#include "program/run_windows.h"

#include <algorithm>

#include "base/format.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/mutex.h"
#include "platform/self.h"
#include "platform/services.h"

namespace program {
namespace {

constexpr int removalTries = 3;

struct EnrollmentRead {
  Enrollment enrollment;
  bool failed = false;
};

// Read before any stage runs: the file stage removes the file later.
EnrollmentRead readEnrollment(const Stages& stages, const Layout& layout) {
  EnrollmentRead read;
  auto bytes =
      stages.readSmall(base::winpath::join({layout.programData, "Velmorant"}), "monitor.json");
  if (!bytes) {
    read.failed = !base::isFileNotFound(bytes.error());
    return read;
  }
  auto decoded = stages.decodeEnrollment(*bytes);
  if (!decoded) {
    read.failed = true;
    return read;
  }
  read.enrollment = std::move(*decoded);
  return read;
}

// The files that prove the product's registrations: a program folder of the plan whose program
// file a registration names, and the installation folders whose marker put the technician app
// into the plan. While registrations stay because a call failed, these stay too, so that the next
// run can still prove and remove them rather than leave them as foreign entries for good.
Layout keepingRegistrationProofs(Layout layout) {
  std::erase_if(layout.trees, [&](const std::string& tree) {
    return std::any_of(layout.images.begin(), layout.images.end(), [&](const std::string& image) {
      return base::equalFold(base::winpath::parent(image), base::winpath::clean(tree));
    });
  });
  if (layout.unified) layout.installDirs.clear();
  return layout;
}

// Everything from the first stage on: runs every stage whatever the earlier ones returned.
int runStages(const Stages& stages, const Timings& timings, Layout& layout,
              std::vector<base::Error>& errors, const EnrollmentRead& enrollment,
              const platform::ServiceManagerHandle& services) {
  errors.push_back(stages.removeServices(layout, services));
  errors.push_back(stages.stopClients(layout));

  printLine("Autostart, Aufgabenplanung und Firewall werden geprüft …");
  {
    base::Context deadline(timings.scriptDeadline);
    errors.push_back(stages.bounded(deadline, layout));
  }
  auto registry = stages.cleanRegistry(layout);
  // Only a failed call can turn out otherwise next time; a verdict on a foreign or incomplete
  // entry stays the same whatever files remain.
  const Layout files = base::findWindowsCode(registry) ? keepingRegistrationProofs(layout) : layout;
  errors.push_back(std::move(registry));
  errors.push_back(stages.stopClients(layout));

  printLine("Lokale Richtlinien, Installation und Profildaten werden geprüft …");
  bool keepPolicy = false;
  if (auto policy = stages.restorePolicy(layout.programData)) {
    keepPolicy = true;
    errors.push_back(base::errorf(
        "Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: %w", {policy}));
  }

  base::Error removal;
  for (int attempt = 1; attempt <= removalTries; ++attempt) {
    removal = stages.removeFiles(files, keepPolicy);
    if (!removal || attempt == removalTries) break;
    stages.pause(timings.removalPause);
    errors.push_back(stages.stopClients(layout));
  }
  if (removal) {
    auto deferred = stages.deferLocked(files);
    removal = stages.removeFiles(files, keepPolicy);
    if (removal) errors.push_back(deferred);
  }

  auto pending = stages.remainingPending(layout);
  auto verified = stages.verifyServices(services);
  errors.push_back(removal);
  errors.push_back(pending.error);
  errors.push_back(verified);

  if (auto joined = base::Error::join(std::move(errors))) {
    printLine(joined.text());
    return 1;
  }
  if (!pending.paths.empty()) {
    printLine(
        "Verschobene Ostrel-Dateien sind für den nächsten Prüflauf offen. Starten Sie Windows "
        "regulär neu und führen Sie den Entferner zur Kontrolle erneut aus.");
    return 5;
  }
  printLine("Die geprüften lokalen Ostrel-Komponenten sind entfernt.");
  if (!enrollment.failed &&
      !stages.receipt(enrollment.enrollment.Endpoint, enrollment.enrollment.Token)) {
    return 0;
  }
  printLine("Die separate Empfangsbestätigung der Geräteverwaltung ist offen.");
  return 3;
}

}  // namespace

void printLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  // Nothing to report a failed write to: the launcher sees the exit code either way.
  (void)platform::writeStandardOutput(line);
}

int run(const Stages& stages, const Timings& timings) {
  if (auto refused = stages.guardState()) {
    printLine(refused.text());
    return 4;
  }

  auto lock = platform::createMutex(singleRunLockName);
  if (!lock) {
    printLine(lock.error().text());
    return 1;
  }
  if (lock->alreadyExists) {
    printLine("Eine Entfernung läuft bereits. Bitte deren Ergebnis abwarten.");
    return 1;
  }

  auto discovered = stages.discover();
  if (!discovered) {
    printLine(discovered.error().text());
    return 1;
  }
  Layout layout = std::move(*discovered);
  std::vector<base::Error> errors;
  errors.push_back(stages.plan(layout));

  auto enrollment = readEnrollment(stages, layout);

  printLine("Ostrel-Dienste und zugehörige Programme werden beendet …");
  auto services = platform::openServiceManager(platform::scManagerAllAccess);
  if (!services) {
    printLine(base::format("Windows-Dienstverwaltung: %s", {services.error().text()}));
    return 1;
  }
  // Declared after the lock, so the service manager connection closes first.
  return runStages(stages, timings, layout, errors, enrollment, *services);
}

}  // namespace program
