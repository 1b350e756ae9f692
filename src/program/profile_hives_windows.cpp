#include "program/profile_hives_windows.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/pattern.h"
#include "base/winpath.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/hive_file.h"
#include "platform/hive_mount.h"
#include "platform/privilege.h"
#include "platform/system_folders.h"
#include "program/files_windows.h"
#include "program/registry_objects_windows.h"
#include "program/registry_windows.h"
#include "program/removal_marker_windows.h"

namespace program {
namespace {

constexpr const char* profileListKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::uint32_t keyReadWrite = platform::keyRead | platform::keyWrite;
constexpr std::chrono::milliseconds unloadRetryPause{100};

// A failure inside one signed-off profile's hive, named by the profile's folder name so that it
// reads apart from the same failure in the machine hive; each line of a joined error on its own.
base::Error inProfile(std::string_view profileName, base::Error error) {
  if (!error.failed()) return {};
  if (error.kind() != base::Error::Kind::joined) {
    return base::errorf("Abgemeldetes Profil %s: %w", {profileName, error});
  }
  std::vector<base::Error> lines;
  for (const auto& line : error.children()) lines.push_back(inProfile(profileName, line));
  return base::Error::join(std::move(lines));
}

base::Error notLoaded(std::string_view profileName, base::Error error) {
  return base::errorf("Registrierung des abgemeldeten Profils %s: %w", {profileName, error});
}

base::Error stillLoaded(std::string_view mountName, base::Error error) {
  return base::errorf("Registrierungsdatei bleibt unter HKEY_USERS\\%s geladen: %w",
                      {mountName, error});
}

// A user who signs in while the hive is loaded here gets a temporary profile, so a refused unload
// (another program may have a key below the mount open for a moment) is tried once more.
base::Error unload(std::string_view mountName) {
  auto failed = platform::unloadUserHive(mountName);
  if (!failed.failed() || base::isRegistryNotFound(failed)) return failed;
  platform::sleepFor(unloadRetryPause);
  return platform::unloadUserHive(mountName);
}

// The hive file `fileName` in the verified folder `folder` (the path `folderPath`), examined,
// loaded under HKEY_USERS with a name of this program's own, handed to `clean` through its root
// and unloaded again; no hive and no error when the file is missing. Messages name the profile.
template <class Clean>
RegistryOutcome cleanHiveFile(const HiveLoading& loading, std::string_view profileFolder,
                              const platform::FolderHandle& folder, std::string_view folderPath,
                              std::string_view fileName, Clean clean) {
  const std::string profileName = base::winpath::lastElement(profileFolder);
  const std::string path = base::winpath::join({folderPath, fileName});
  auto examined = platform::examine(folder, fileName);
  if (!examined) {
    if (base::isFileNotFound(examined.error())) return {};
    return concerning(path, examined.error());
  }
  if (!examined->isRegular()) {
    return base::errorf("umgeleitete Registrierungsdatei: %s", {profileFolder});
  }
  {
    // This handle pins nothing (an open for attributes takes no part in sharing); it only refuses
    // a reparse point of any kind, also one the examination read as a regular file.
    auto file = platform::openHiveFile(path);
    if (!file) return concerning(path, file.error());
    auto attributes = platform::hiveFileAttributes(*file);
    if (!attributes) return concerning(path, attributes.error());
    if ((*attributes & platform::fileAttributeReparsePoint) != 0) {
      return base::errorf("Profilregistrierung ist umgeleitet: %s", {profileFolder});
    }
  }
  if (loading.privileges.failed()) return notLoaded(profileName, loading.privileges);
  auto mountName = removalMarker();
  if (!mountName) return notLoaded(profileName, mountName.error());
  if (auto failed = platform::loadUserHive(*mountName, path); failed.failed())
    return notLoaded(profileName, failed);
  std::vector<RegistryOutcome> failures;
  // Loaded, the file is held by the system and can no longer be swapped; the one examined must
  // be the one that was loaded.
  auto loaded = platform::examine(folder, fileName);
  if (!loaded) {
    failures.push_back(inProfile(profileName, concerning(path, loaded.error())));
  } else if (!loaded->isRegular() || !platform::sameFile(*examined, *loaded)) {
    failures.push_back(base::errorf(
        "Registrierungsdatei des abgemeldeten Profils %s wurde beim Laden ausgetauscht: %s",
        {profileName, path}));
  } else {
    auto root = platform::openKey(platform::hkeyUsers, *mountName, keyReadWrite);
    if (!root) {
      failures.push_back(
          inProfile(profileName, concerning(keyObject("HKEY_USERS\\" + *mountName), root.error())));
    } else {
      RegistryOutcome cleaned = clean(root->ref());
      cleaned.error = inProfile(profileName, std::move(cleaned.error));
      failures.push_back(std::move(cleaned));
    }
    // The root closes here: no key below the mount may stay open for the unload.
  }
  if (auto failed = unload(*mountName); failed.failed())
    failures.push_back(stillLoaded(*mountName, failed));
  return RegistryOutcome::join(std::move(failures));
}

// Hives that an earlier run loaded and, ended half-way, left loaded under HKEY_USERS.
base::Error unloadLeftovers() {
  auto names = platform::enumerateSubkeys(platform::hkeyUsers);
  if (!names) return concerning(keyObject("HKEY_USERS"), names.error());
  std::vector<base::Error> failures;
  for (const auto& name : *names) {
    if (!base::patterns().hiveMountPattern.matchesWhole(name)) continue;
    if (auto failed = platform::unloadUserHive(name); failed.failed()) {
      failures.push_back(stillLoaded(name, failed));
    }
  }
  return base::Error::join(std::move(failures));
}

// One profile of the profile list, by its SID.
RegistryOutcome cleanProfile(const Layout& layout, const HiveLoading& loading, FolderWalk& walk,
                             const platform::RegistryKey& profileList, std::string_view sid) {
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
  return offlineHive(layout, loading, walk, *folder);
}

}  // namespace

HiveLoading prepareHiveLoading() {
  HiveLoading loading;
  for (const auto privilege : {platform::backupPrivilege, platform::restorePrivilege}) {
    if (auto failed = platform::enablePrivilege(privilege); failed.failed()) {
      loading.privileges = base::errorf("Systemrecht %s: %w", {privilege, failed});
      break;
    }
  }
  return loading;
}

RegistryOutcome offlineHive(const Layout& layout, const HiveLoading& loading, FolderWalk& walk,
                            std::string_view profileFolder) {
  auto folder = walk.open(profileFolder);
  if (!folder) {
    if (base::isFileNotFound(folder.error())) return {};
    return concerning("Profilordner " + std::string(profileFolder), folder.error());
  }
  std::vector<RegistryOutcome> failures;
  failures.push_back(
      cleanHiveFile(loading, profileFolder, **folder, profileFolder, "NTUSER.DAT",
                    [&](platform::KeyRef root) { return registrations(layout, root, true); }));
  // Unloaded before the next hive is loaded: one hive at a time, each only while it is cleaned.
  const std::string classesPath =
      base::winpath::join({profileFolder, "AppData", "Local", "Microsoft", "Windows"});
  auto classesFolder = walk.open(classesPath);
  if (!classesFolder) {
    if (!base::isFileNotFound(classesFolder.error())) {
      failures.push_back(concerning("Ordner " + classesPath, classesFolder.error()));
    }
    return RegistryOutcome::join(std::move(failures));
  }
  failures.push_back(
      cleanHiveFile(loading, profileFolder, **classesFolder, classesPath, "UsrClass.dat",
                    [&](platform::KeyRef root) { return classRegistrations(layout, root); }));
  return RegistryOutcome::join(std::move(failures));
}

RegistryOutcome cleanRegistry(const Layout& layout) {
  const HiveLoading loading = prepareHiveLoading();
  base::Error leftovers = unloadLeftovers();
  RegistryOutcome machine = registrations(layout, platform::hkeyLocalMachine, false);
  const std::string listObject = keyObject("HKEY_LOCAL_MACHINE\\" + std::string(profileListKey));
  auto profileList =
      platform::openKey(platform::hkeyLocalMachine, profileListKey, platform::keyRead);
  if (!profileList) {
    return RegistryOutcome::join(
        {std::move(leftovers), concerning(listObject, profileList.error()), std::move(machine)});
  }
  auto sids = platform::enumerateSubkeys(profileList->ref());
  if (!sids) {
    profileList->reset();
    return RegistryOutcome::join(
        {std::move(leftovers), concerning(listObject, sids.error()), std::move(machine)});
  }
  std::vector<RegistryOutcome> results;
  results.push_back(std::move(leftovers));
  results.push_back(std::move(machine));
  // Shared by the profiles, so that each hive's folder is reached from the folders verified for
  // the one before.
  FolderWalk walk;
  for (const auto& sid : *sids) {
    if (!base::patterns().profileSidPattern.matchesWhole(sid)) continue;
    results.push_back(cleanProfile(layout, loading, walk, *profileList, sid));
  }
  return RegistryOutcome::join(std::move(results));
}

}  // namespace program
