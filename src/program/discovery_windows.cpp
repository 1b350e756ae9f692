#include "program/discovery_windows.h"

#include <array>
#include <string_view>

#include "base/pattern.h"
#include "base/winpath.h"
#include "platform/registry.h"
#include "platform/system_folders.h"

namespace program {
namespace {

constexpr const char* profileListKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Local system, local service and network service: compared exactly.
constexpr std::array<std::string_view, 3> serviceAccountSids = {"S-1-5-18", "S-1-5-19", "S-1-5-20"};

bool isAcceptedProfile(std::string_view subkey) {
  for (auto sid : serviceAccountSids) {
    if (subkey == sid) return true;
  }
  return base::patterns().profileSidPattern.matchesWhole(subkey);
}

base::Error appendKnownFolder(platform::KnownFolder folder, std::vector<std::string>& to) {
  auto path = platform::knownFolderPath(folder);
  if (!path) return path.error();
  to.push_back(std::move(*path));
  return {};
}

base::Result<std::string> profileFolder(const platform::RegistryKey& profileList,
                                        std::string_view sid) {
  std::string stored;
  {
    auto profile = platform::openKey(profileList.ref(), sid, platform::keyRead);
    if (!profile) return profile.error();
    auto path = platform::queryString(profile->ref(), "ProfileImagePath");
    if (!path) return path.error();
    stored = std::move(*path);
  }
  // Expanded whatever the value's type: the folder is often stored as %SystemDrive%\Users\x.
  return platform::expandEnvironmentStrings(stored);
}

base::Error discoverProfiles(std::vector<std::string>& profiles) {
  auto profileList =
      platform::openKey(platform::hkeyLocalMachine, profileListKey, platform::keyRead);
  if (!profileList) return profileList.error();
  auto subkeys = platform::enumerateSubkeys(profileList->ref());
  if (!subkeys) return subkeys.error();
  for (const auto& sid : *subkeys) {
    if (!isAcceptedProfile(sid)) continue;
    auto folder = profileFolder(*profileList, sid);
    if (!folder) return folder.error();
    // Blank or relative, it names no folder of this machine: skipped, as the hive stage does.
    if (!base::winpath::isAbsolute(*folder)) continue;
    profiles.push_back(std::move(*folder));
  }
  return {};
}

}  // namespace

base::Result<Discovery> discover() {
  Discovery layout;
  using platform::KnownFolder;
  const std::array<std::pair<KnownFolder, std::vector<std::string>*>, 6> folders = {{
      {KnownFolder::programFiles, &layout.programRoots},
      {KnownFolder::programFilesX86, &layout.programRoots},
      {KnownFolder::publicDesktop, &layout.linkDirs},
      {KnownFolder::commonPrograms, &layout.linkDirs},
      {KnownFolder::desktop, &layout.linkDirs},
      {KnownFolder::programs, &layout.linkDirs},
  }};
  for (const auto& [folder, list] : folders) {
    if (auto failed = appendKnownFolder(folder, *list); failed.failed()) return failed;
  }

  auto programData = platform::knownFolderPath(KnownFolder::programData);
  if (!programData) return programData.error();
  layout.programData = std::move(*programData);
  auto systemDir = platform::systemDirectory();
  if (!systemDir) return systemDir.error();
  layout.systemDir = std::move(*systemDir);

  if (auto failed = discoverProfiles(layout.profiles); failed.failed()) return failed;
  return layout;
}

}  // namespace program
