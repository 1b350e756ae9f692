#include "program/plan_windows.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "program/files_windows.h"
#include "program/policy_windows.h"
#include "program/program_files_windows.h"

namespace program {
namespace {

using base::winpath::join;

constexpr std::array<std::string_view, 2> installFolderNames = {"Velmorant", "Ostrel Dizuza Davev"};
constexpr std::string_view unifiedMarker = "unified-service-v1.enabled";
constexpr std::string_view unifiedMarkerText = "ostrel-unified-service-v1";
constexpr std::string_view runtimePrefix = "ostrel-dizuza-davev-";
constexpr std::string_view runtimeExecutable = "Velmorant-DizuzaDavev.exe";

bool holdsProgramFile(std::string_view folder) {
  for (auto name : programFileNames) {
    if (regularAt(join({folder, name}))) return true;
  }
  return false;
}

// Only regular files whose identity can be read: an unknown identity could never prove later
// that a file is still the one planned.
void collectIdentities(std::string_view folder, Identities& identities) {
  FolderWalk walk;
  auto handle = walk.open(folder);
  if (!handle) return;
  for (auto name : programFileNames) {
    auto information = platform::examine(**handle, name);
    if (!information || !information->isRegular() ||
        !platform::sameFile(*information, *information)) {
      continue;
    }
    identities.insert_or_assign(join({folder, name}), std::move(*information));
  }
}

// What planning learnt about one file it depends on: whether the file proves something, or the
// failure that kept it from telling.
struct Finding {
  bool proven = false;
  base::Error error;
};

// A missing marker proves nothing and is no failure. Any other failed read is one: the marker goes
// with its folder, so a folder whose marker could not be read stays for a run that can read it.
Finding unifiedMarkerIn(std::string_view folder) {
  auto content = readSmall(folder, unifiedMarker);
  if (!content) {
    if (base::isFileNotFound(content.error())) return {};
    return {false, base::errorf("Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: %s: %w",
                                {join({folder, unifiedMarker}), content.error()})};
  }
  return {base::trimSpace(*content) == unifiedMarkerText, {}};
}

// Whether `name` in `folder` is a regular file. Missing, or there but of another kind (a folder,
// a link), it proves nothing; a failure to examine it is an error, so that the folder is kept
// rather than silently passed over.
Finding regularFileIn(std::string_view folder, std::string_view name) {
  FolderWalk walk;
  auto handle = walk.open(folder);
  if (!handle) {
    if (base::isFileNotFound(handle.error())) return {};
    return {false, handle.error()};
  }
  auto information = platform::examine(**handle, name);
  if (!information) {
    if (base::isFileNotFound(information.error())) return {};
    return {false, information.error()};
  }
  return {information->isRegular(), {}};
}

void planInstallFolder(Plan& planned, const std::string& folder, Identities& identities,
                       std::vector<base::Error>& errors) {
  for (auto name : programFileNames) planned.images.push_back(join({folder, name}));

  auto listing = entries(folder);
  if (listing.error.failed()) {
    errors.push_back(std::move(listing.error));
    return;
  }
  if (!listing.entries.empty() && !holdsProgramFile(folder)) {
    errors.push_back(
        base::errorf("Ordner ohne bestätigte Ostrel-Programmdatei bleibt erhalten: %s", {folder}));
    return;
  }
  // Judged before the folder is accepted: neither the folder nor its program files may go while
  // it is unknown whether the technician app has to go first.
  auto marker = unifiedMarkerIn(folder);
  if (marker.error.failed()) {
    errors.push_back(std::move(marker.error));
    return;
  }
  planned.installDirs.push_back(folder);
  collectIdentities(folder, identities);
  if (marker.proven) planned.unified = true;
}

bool isRuntimeFolder(const platform::DirectoryEntry& entry) {
  return entry.isDirectory() && base::toLower(entry.name).starts_with(runtimePrefix);
}

void planProfile(Plan& planned, const std::string& profile, std::vector<base::Error>& errors) {
  const std::string local = join({profile, "AppData", "Local"});
  const std::string roaming = join({profile, "AppData", "Roaming"});
  planned.localDirs.push_back(join({local, "Velmorant"}));
  planned.trees.push_back(join({roaming, "Ostrel Dizuza Davev"}));
  addLinks(planned, join({profile, "Desktop"}), planned.unified);
  addLinks(planned, join({roaming, "Microsoft", "Windows", "Start Menu", "Programs"}),
           planned.unified);
  if (planned.unified) {
    addRuntime(planned, join({local, "Programs", "Velmorant-Techniker"}),
               {"Velmorant-Techniker.exe"});
  }

  auto listing = entries(local);
  if (listing.error.failed()) {
    errors.push_back(std::move(listing.error));
    return;
  }
  for (const auto& entry : listing.entries) {
    if (!isRuntimeFolder(entry)) continue;
    // The name exactly as listed, so that the planned folder is the one found.
    const std::string folder = join({local, entry.name});
    auto executable = regularFileIn(folder, runtimeExecutable);
    if (executable.error.failed()) {
      errors.push_back(
          base::errorf("Laufzeitprogramm nicht prüfbar, Ordner bleibt erhalten: %s: %w",
                       {join({folder, runtimeExecutable}), executable.error}));
    } else if (executable.proven) {
      addRuntime(planned, folder, {runtimeExecutable});
    }
  }
}

}  // namespace

PlanOutcome plan(const Discovery& found) {
  Plan planned;
  auto identities = std::make_shared<Identities>();
  std::vector<base::Error> errors;

  for (const auto& root : found.programRoots) {
    for (auto name : installFolderNames) {
      planInstallFolder(planned, join({root, name}), *identities, errors);
    }
  }
  planned.images.push_back(join({found.programData, "Velmorant", "Velmorant-Monitor.exe"}));
  planned.trees.push_back(join({found.programData, "Velmorant-Uninstall"}));
  // Machine-wide and current-account folders never get the technician app's shortcut. A folder
  // redirected to a share is no folder of this machine, and nothing there is removed.
  for (const auto& folder : found.linkDirs) {
    if (base::winpath::isDriveAbsolute(base::winpath::clean(folder))) {
      addLinks(planned, folder, false);
    }
  }
  for (const auto& profile : found.profiles) planProfile(planned, profile, errors);

  planned.identities = std::move(identities);
  planned.indexImages();
  return {std::move(planned), base::Error::join(std::move(errors))};
}

void addRuntime(Plan& planned, std::string_view folder,
                std::initializer_list<std::string_view> names) {
  planned.trees.push_back(std::string(folder));
  for (auto name : names) planned.images.push_back(join({folder, name}));
}

void addLinks(Plan& planned, std::string_view folder, bool withTechnician) {
  planned.links.push_back(join({folder, "Velmorant Dizuza Davev.lnk"}));
  planned.links.push_back(join({folder, "Ostrel Dizuza Davev.lnk"}));
  if (withTechnician) planned.links.push_back(join({folder, "Velmorant Techniker-App.lnk"}));
}

}  // namespace program
