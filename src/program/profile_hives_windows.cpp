#include "program/profile_hives_windows.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/pattern.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/hive_file.h"
#include "platform/system_folders.h"
#include "program/files_windows.h"
#include "program/registry_objects_windows.h"
#include "program/registry_windows.h"

namespace program {
namespace {

constexpr const char* profileListKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::uint32_t keyReadWrite = platform::keyRead | platform::keyWrite;

// One privately loaded hive file; the members close in reverse order: the hive's root (which
// unloads it), then the file that was examined.
struct LoadedHive {
  platform::FileHandle file;
  platform::RegistryKey root;
};

// The hive file `fileName` in the verified folder `folder` (the path `folderPath`), examined and
// loaded; no hive and no error when the file is missing. Messages name the profile folder.
base::Error loadHive(std::string_view profileFolder, const platform::FolderHandle& folder,
                     std::string_view folderPath, std::string_view fileName, LoadedHive& hive) {
  const std::string path = base::winpath::join({folderPath, fileName});
  auto information = platform::examine(folder, fileName);
  if (!information) {
    if (base::isFileNotFound(information.error())) return {};
    return concerning(path, information.error());
  }
  if (!information->isRegular()) {
    return base::errorf("umgeleitete Registrierungsdatei: %s", {profileFolder});
  }
  auto file = platform::openHiveFile(path);
  if (!file) return concerning(path, file.error());
  hive.file = std::move(*file);
  auto attributes = platform::hiveFileAttributes(hive.file);
  if (!attributes) return concerning(path, attributes.error());
  if ((*attributes & platform::fileAttributeReparsePoint) != 0) {
    return base::errorf("Profilregistrierung ist umgeleitet: %s", {profileFolder});
  }
  auto root = platform::loadAppKey(path, keyReadWrite);
  if (!root) {
    return base::errorf("Registrierung des abgemeldeten Profils %s: %w",
                        {base::winpath::lastElement(profileFolder), root.error()});
  }
  hive.root = std::move(*root);
  return {};
}

// One profile of the profile list, by its SID.
RegistryOutcome cleanProfile(const Layout& layout, const platform::RegistryKey& profileList,
                             std::string_view sid) {
  {
    auto loaded = platform::openKey(platform::hkeyUsers, sid, keyReadWrite);
    if (loaded) return registrations(layout, loaded->ref(), true);
    if (!base::isRegistryNotFound(loaded.error())) {
      return concerning(keyObject("HKEY_USERS\\" + std::string(sid)), loaded.error());
    }
  }
  const std::string entry =
      "HKEY_LOCAL_MACHINE\\" + std::string(profileListKey) + "\\" + std::string(sid);
  std::string stored;
  {
    auto profile = platform::openKey(profileList.ref(), sid, platform::keyRead);
    if (!profile) return concerning(keyObject(entry), profile.error());
    auto path = platform::queryString(profile->ref(), "ProfileImagePath");
    if (!path) return concerning(valueObject(entry, "ProfileImagePath"), path.error());
    stored = std::move(*path);
  }
  auto folder = platform::expandEnvironmentStrings(stored);
  if (!folder) return concerning("Profilpfad " + stored, folder.error());
  if (folder->find_first_not_of(" \t\r\n\v\f") == std::string::npos) return {};
  return offlineHive(layout, *folder);
}

}  // namespace

RegistryOutcome offlineHive(const Layout& layout, std::string_view profileFolder) {
  auto folder = directory(profileFolder);
  if (!folder) {
    if (base::isFileNotFound(folder.error())) return {};
    return concerning("Profilordner " + std::string(profileFolder), folder.error());
  }
  std::vector<RegistryOutcome> failures;
  {
    LoadedHive hive;
    RegistryOutcome failed = loadHive(profileFolder, *folder, profileFolder, "NTUSER.DAT", hive);
    if (!failed && hive.root) failed = registrations(layout, hive.root.ref(), true);
    failures.push_back(std::move(failed));
  }
  // Released before the next hive is loaded: one private hive at a time.
  const std::string classesPath =
      base::winpath::join({profileFolder, "AppData", "Local", "Microsoft", "Windows"});
  auto classesFolder = directory(classesPath);
  if (!classesFolder) {
    if (!base::isFileNotFound(classesFolder.error())) {
      failures.push_back(concerning("Ordner " + classesPath, classesFolder.error()));
    }
    return RegistryOutcome::join(std::move(failures));
  }
  {
    LoadedHive hive;
    RegistryOutcome failed =
        loadHive(profileFolder, *classesFolder, classesPath, "UsrClass.dat", hive);
    if (!failed && hive.root) failed = classRegistrations(layout, hive.root.ref());
    failures.push_back(std::move(failed));
  }
  return RegistryOutcome::join(std::move(failures));
}

RegistryOutcome cleanRegistry(const Layout& layout) {
  RegistryOutcome machine = registrations(layout, platform::hkeyLocalMachine, false);
  const std::string listObject = keyObject("HKEY_LOCAL_MACHINE\\" + std::string(profileListKey));
  auto profileList =
      platform::openKey(platform::hkeyLocalMachine, profileListKey, platform::keyRead);
  if (!profileList)
    return RegistryOutcome::join({concerning(listObject, profileList.error()), machine});
  auto sids = platform::enumerateSubkeys(profileList->ref());
  if (!sids) {
    profileList->reset();
    return RegistryOutcome::join({concerning(listObject, sids.error()), machine});
  }
  std::vector<RegistryOutcome> results{std::move(machine)};
  for (const auto& sid : *sids) {
    if (!base::patterns().profileSidPattern.matchesWhole(sid)) continue;
    results.push_back(cleanProfile(layout, *profileList, sid));
  }
  return RegistryOutcome::join(std::move(results));
}

}  // namespace program
