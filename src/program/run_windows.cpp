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

bool atOrBelow(std::string_view path, std::string_view folder) {
  const std::string cleanPath = base::winpath::clean(path);
  const std::string cleanFolder = base::winpath::clean(folder);
  if (cleanPath.size() < cleanFolder.size() ||
      !base::equalFold(std::string_view(cleanPath).substr(0, cleanFolder.size()), cleanFolder)) {
    return false;
  }
  return cleanPath.size() == cleanFolder.size() || cleanFolder.ends_with('\\') ||
         cleanPath[cleanFolder.size()] == '\\';
}

// A registration proven the product's that stayed because a later call failed can be proven
// again only by the program file it starts: the folder that holds that file stays for the next
// run, and so do the installation folders whose marker has the technician's entries looked for.
// An entry whose command could not be read keeps every folder that holds an image. Nothing else
// is kept: a verdict on a foreign or incomplete entry, or a hive that cannot be read at all,
// turns out the same whatever files remain. The folders kept, and one line for each.
FileRemoval keepingRegistrationProofs(const Layout& layout,
                                      const std::vector<StayedRegistration>& stayed,
                                      std::vector<base::Error>& lines) {
  FileRemoval removal;
  const auto keep = [&](const std::vector<std::string>& folders, const auto& proves) {
    std::vector<std::string> kept;
    for (const std::string& folder : folders) {
      std::vector<std::string> proven;
      for (const auto& registration : stayed) {
        if (proves(folder, registration) &&
            std::find(proven.begin(), proven.end(), registration.registration) == proven.end()) {
          proven.push_back(registration.registration);
        }
      }
      if (proven.empty()) continue;
      std::string names;
      for (const auto& name : proven) names += (names.empty() ? "" : ", ") + name;
      lines.push_back(
          base::errorf("Ordner bleibt als Nachweis verbliebener Registrierungen erhalten: %s (%s)",
                       {folder, names}));
      kept.push_back(folder);
    }
    return kept;
  };
  const auto holdsImage = [&layout](const std::string& folder,
                                    const StayedRegistration& registration) {
    if (!registration.image.empty()) return atOrBelow(registration.image, folder);
    return std::any_of(layout.images.begin(), layout.images.end(),
                       [&](const std::string& image) { return atOrBelow(image, folder); });
  };
  removal.keptTrees = keep(layout.trees, holdsImage);
  removal.keptInstallDirs = keep(
      layout.installDirs, [&](const std::string& folder, const StayedRegistration& registration) {
        return holdsImage(folder, registration) || (layout.unified && registration.unifiedOnly);
      });
  return removal;
}

// Everything from the first stage on: runs every stage whatever the earlier ones returned.
int runStages(const Stages& stages, const Timings& timings, const Layout& layout,
              std::vector<base::Error>& errors, const EnrollmentRead& enrollment,
              const platform::ServiceManagerHandle& services) {
  errors.push_back(stages.removeServices(layout, services, timings));
  errors.push_back(stages.stopClients(layout));

  printLine("Autostart, Aufgabenplanung und Firewall werden geprüft …");
  {
    base::Context deadline(timings.scriptDeadline);
    errors.push_back(stages.bounded(deadline, layout));
  }
  auto registry = stages.cleanRegistry(layout);
  std::vector<base::Error> keptLines;
  FileRemoval files = keepingRegistrationProofs(layout, registry.stayed, keptLines);
  errors.push_back(base::Error::join({std::move(registry.error), base::Error::join(keptLines)}));
  errors.push_back(stages.stopClients(layout));

  printLine("Lokale Richtlinien, Installation und Profildaten werden geprüft …");
  if (auto policy = stages.restorePolicy(layout.programData); policy.failed()) {
    files.keepPolicy = true;
    errors.push_back(base::errorf(
        "Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: %w", {policy}));
  }

  base::Error removal;
  for (int attempt = 1; attempt <= removalTries; ++attempt) {
    removal = stages.removeFiles(layout, files);
    if (!removal.failed() || attempt == removalTries) break;
    stages.pause(timings.removalPause);
    errors.push_back(stages.stopClients(layout));
  }
  if (removal.failed()) {
    auto deferred = stages.deferLocked(layout, files);
    removal = stages.removeFiles(layout, files);
    if (removal.failed()) errors.push_back(deferred);
  }

  auto pending = stages.remainingPending(layout);
  auto verified = stages.verifyServices(services, timings);
  errors.push_back(removal);
  errors.push_back(pending.error);
  errors.push_back(verified);

  if (auto joined = base::Error::join(std::move(errors)); joined.failed()) {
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
      !stages.receipt(enrollment.enrollment.Endpoint, enrollment.enrollment.Token).failed()) {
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
  if (auto refused = stages.guardState(); refused.failed()) {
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
  auto planned = stages.plan(*discovered);
  std::vector<base::Error> errors;
  errors.push_back(std::move(planned.error));
  const Layout layout{std::move(*discovered), std::move(planned.items)};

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
