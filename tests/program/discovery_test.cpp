// Discovery: the machine's folders in their fixed order, the profile list's accepted accounts,
// and that any failure ends discovery with that failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "program/discovery_windows.h"
#include "nothing_left_open.h"
#include "planned_layout.h"

namespace {

using platform::KnownFolder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr const char* profileList =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::uint32_t accessDenied = 5;

struct Simulated {
  Simulated() {
    registry.deleteKey(profileList);
    registry.createKey(profileList);
  }
  void addProfile(const std::string& sid, const std::string& folder) {
    registry.setExpandString(std::string(profileList) + "\\" + sid, "ProfileImagePath", folder);
  }

  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::RegistryEditor registry = machine.registry();
  sim::SystemFoldersEditor folders = machine.systemFolders();
};

TEST(Discover, FillsTheMachinesFoldersInOrder) {
  Simulated simulated;
  auto& folders = simulated.folders;
  folders.setKnownFolder(KnownFolder::programFiles, "D:\\Programme");
  folders.setKnownFolder(KnownFolder::programFilesX86, "D:\\Programme (x86)");
  folders.setKnownFolder(KnownFolder::programData, "D:\\Daten");
  folders.setKnownFolder(KnownFolder::publicDesktop, "D:\\Öffentlich\\Desktop");
  folders.setKnownFolder(KnownFolder::commonPrograms, "D:\\Daten\\Startmenü");
  folders.addAccount("S-1-5-21-7-7-7-1001", "D:\\Benutzer\\ich");
  ASSERT_TRUE(folders.setDefaultAccount("S-1-5-21-7-7-7-1001"));
  ASSERT_TRUE(
      folders.setAccountFolder("S-1-5-21-7-7-7-1001", KnownFolder::desktop, "E:\\Schreibtisch"));
  folders.setSystemDirectory("D:\\Windows\\System32");
  simulated.addProfile("S-1-5-21-7-7-7-1001", "D:\\Benutzer\\ich");

  auto layout = testing_support::discoverLayout();
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_THAT(layout->programRoots, ElementsAre("D:\\Programme", "D:\\Programme (x86)"));
  EXPECT_EQ(layout->programData, "D:\\Daten");
  EXPECT_EQ(layout->systemDir, "D:\\Windows\\System32");
  EXPECT_THAT(layout->linkDirs,
              ElementsAre("D:\\Öffentlich\\Desktop", "D:\\Daten\\Startmenü", "E:\\Schreibtisch",
                          "D:\\Benutzer\\ich\\AppData\\Roaming\\Microsoft\\Windows\\Start "
                          "Menu\\Programs"));
  EXPECT_THAT(layout->profiles, ElementsAre("D:\\Benutzer\\ich"));
  EXPECT_THAT(layout->images, IsEmpty());
  EXPECT_THAT(layout->trees, IsEmpty());
  EXPECT_FALSE(layout->identities);
  EXPECT_FALSE(layout->unified);
  EXPECT_EQ(simulated.registry.openKeys(), 0u);
}

TEST(Discover, AcceptsUserCloudAndServiceAccountsInEnumerationOrder) {
  Simulated simulated;
  const std::vector<std::pair<std::string, bool>> subkeys = {
      {"S-1-5-18", true},         {"S-1-5-21-1-2-3-500", true},
      {"S-1-12-1-5-6-7-8", true}, {"S-1-5-21-1-2-3-501.bak", false},
      {"S-1-5-80-1", false},      {"S-1-5-19", true},
      {"S-1-5-20", true},         {"S-1-5-21", false},
      {"S-1-5-21-1-2-x", false},  {"S-1-5-180", false},
      {"S-1-12-2-1", false},
  };
  std::vector<std::string> expected;
  for (const auto& [sid, accepted] : subkeys) {
    simulated.addProfile(sid, "C:\\Users\\" + sid);
    if (accepted) expected.push_back("C:\\Users\\" + sid);
  }
  // Rejected keys need no readable folder at all.
  simulated.registry.createKey(std::string(profileList) + "\\S-1-5-21-9-9-9-1.bak\\Sub");
  simulated.registry.createKey(std::string(profileList) + "\\S-1-5-90-0-1");

  auto layout = program::discover();
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_THAT(layout->profiles, ElementsAreArray(expected));
}

TEST(Discover, TakesTheLetterCaseOfSubkeyNamesIntoAccount) {
  // Key names ignore letter case, so these need a profile list of their own.
  Simulated simulated;
  simulated.addProfile("s-1-5-18", "C:\\Windows\\system32\\config\\systemprofile");
  simulated.addProfile("s-1-5-21-1-2-3-500", "C:\\Users\\klein");
  simulated.addProfile("S-1-5-21-1-2-3-1000", "C:\\Users\\gross");

  auto layout = program::discover();
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_THAT(layout->profiles, ElementsAre("C:\\Users\\gross"));
}

TEST(Discover, ExpandsEnvironmentReferencesWhateverTheValueType) {
  Simulated simulated;
  simulated.folders.setEnvironment("SystemDrive", "C:");
  simulated.folders.setEnvironment("Profile1", "user1");
  simulated.addProfile("S-1-5-21-1-1-1-1001", "%SystemDrive%\\Users\\%Profile1%");
  simulated.registry.setString(std::string(profileList) + "\\S-1-5-21-1-1-1-1002",
                               "ProfileImagePath", "%SystemDrive%\\Users\\user2");

  auto layout = program::discover();
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_THAT(layout->profiles, ElementsAre("C:\\Users\\user1", "C:\\Users\\user2"));
}

// No folder of this machine: every run would otherwise fail on these profiles' items for good.
TEST(Discover, SkipsProfilesWhoseFolderIsBlankOrRelative) {
  Simulated simulated;
  simulated.folders.setEnvironment("Leer", "");
  const std::vector<std::pair<std::string, bool>> folders = {
      {"C:\\Users\\eins", true},
      {"", false},
      {"   ", false},
      {"%Leer%", false},
      {"Users\\relativ", false},
      {"C:Users\\laufwerksrelativ", false},
      {"\\Users\\ohne-laufwerk", false},
      {"C:\\Users\\zwei", true},
  };
  std::vector<std::string> expected;
  int account = 1000;
  for (const auto& [folder, kept] : folders) {
    simulated.addProfile("S-1-5-21-1-1-1-" + std::to_string(++account), folder);
    if (kept) expected.push_back(folder);
  }

  auto layout = program::discover();
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_THAT(layout->profiles, ElementsAreArray(expected));
}

TEST(Discover, EndsAtTheFirstFailure) {
  const std::string list = profileList;
  const std::string first = list + "\\S-1-5-21-1-1-1-1001";
  struct Fault {
    sim::Operation operation;
    std::string subject;
  };
  const std::vector<Fault> faults = {
      {"SHGetKnownFolderPath", "FOLDERID_ProgramFilesX86"},
      {"SHGetKnownFolderPath", "FOLDERID_Programs"},
      {"SHGetKnownFolderPath", "FOLDERID_ProgramData"},
      {"GetSystemDirectoryW", ""},
      {"RegOpenKeyExW", list},
      {"RegEnumKeyExW", list},
      {"RegOpenKeyExW", first},
      {"RegQueryValueExW", first + "\\ProfileImagePath"},
      {"ExpandEnvironmentStringsW", "C:\\Users\\eins"},
  };
  for (const auto& fault : faults) {
    Simulated simulated;
    simulated.addProfile("S-1-5-21-1-1-1-1001", "C:\\Users\\eins");
    simulated.addProfile("S-1-5-21-1-1-1-1002", "C:\\Users\\zwei");
    if (fault.subject.empty()) {
      simulated.machine.fail(fault.operation, accessDenied);
    } else {
      simulated.machine.fail(fault.operation, accessDenied, sim::When::always(), fault.subject);
    }
    auto layout = program::discover();
    const std::string context = std::string(fault.operation.name()) + " " + fault.subject;
    ASSERT_FALSE(layout) << context;
    EXPECT_TRUE(base::hasWindowsCode(layout.error(), accessDenied))
        << context << ": " << layout.error().text();
    EXPECT_EQ(simulated.registry.openKeys(), 0u) << context;
  }
}

TEST(Discover, FailsOnAnAcceptedProfileWithoutATextFolder) {
  const std::string accepted = std::string(profileList) + "\\S-1-5-21-1-1-1-1001";
  {
    Simulated simulated;
    simulated.registry.createKey(accepted);
    auto layout = program::discover();
    ASSERT_FALSE(layout);
    EXPECT_TRUE(base::isRegistryNotFound(layout.error())) << layout.error().text();
  }
  {
    Simulated simulated;
    simulated.registry.setDword(accepted, "ProfileImagePath", 1);
    auto layout = program::discover();
    ASSERT_FALSE(layout);
    EXPECT_TRUE(platform::isUnexpectedValueType(layout.error())) << layout.error().text();
  }
}

}  // namespace
