// What the simulated registry adds for the cleanup: registry links, which a deletion by name
// follows as Windows' does, and the rules of hives loaded under HKEY_USERS that Windows has and
// no test here can show against it.

#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/hive_mount.h"
#include "platform/privilege.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "nothing_left_open.h"
#include "platform/sim/delete_access.h"
#include "platform/sim/file_system_editor.h"

namespace {

using namespace std::chrono_literals;

TEST(SimRegistryLinks, ADeletionByNameFollowsALinkAndTheSnapshotShowsIt) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  auto registry = machine.registry();
  ASSERT_TRUE(registry.setString("HKLM\\SOFTWARE\\Target", "v", "x"));
  ASSERT_TRUE(registry.createLink("HKLM\\SOFTWARE\\Link", "HKLM\\SOFTWARE\\Target"));
  EXPECT_TRUE(registry.isLink("HKLM\\SOFTWARE\\Link"));
  bool shown = false;
  const auto snapshot = machine.snapshot();
  for (const auto& line : snapshot.lines()) {
    shown = shown || line == "link HKLM\\SOFTWARE\\Link";
  }
  EXPECT_TRUE(shown);

  const auto deleted = platform::deleteKey(platform::hkeyLocalMachine, "SOFTWARE\\Link");

  EXPECT_TRUE(deleted.ok()) << deleted.text();
  EXPECT_FALSE(registry.keyExists("HKLM\\SOFTWARE\\Target")) << "the target went, not the link";
  EXPECT_TRUE(registry.isLink("HKLM\\SOFTWARE\\Link"));
  auto dangling =
      platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Link", platform::keyRead);
  ASSERT_FALSE(dangling.ok());
  EXPECT_TRUE(base::hasWindowsCode(dangling.error(), platform::errorFileNotFound));
}

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error.failed() ? 0xFFFFFFFFu : 0u);
}

bool enableBoth() {
  return platform::enablePrivilege(platform::backupPrivilege).ok() &&
         platform::enablePrivilege(platform::restorePrivilege).ok();
}

TEST(SimUserHive, LoadingNeedsBothPrivilegesAndAFreeNameAndAFileNobodyHoldsLoaded) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  auto registry = machine.registry();
  const std::string hive = "C:\\Users\\p\\NTUSER.DAT";
  ASSERT_TRUE(registry.createHiveFile(hive));
  ASSERT_TRUE(registry.setString(hive + "\\Software", "v", "x"));
  ASSERT_TRUE(registry.createHiveFile("C:\\Users\\q\\NTUSER.DAT"));

  EXPECT_EQ(codeOf(platform::loadUserHive("Probe", hive)), platform::errorPrivilegeNotHeld)
      << "held by the elevated token, but not enabled";
  ASSERT_TRUE(platform::enablePrivilege(platform::backupPrivilege).ok());
  EXPECT_EQ(codeOf(platform::loadUserHive("Probe", hive)), platform::errorPrivilegeNotHeld);
  ASSERT_TRUE(platform::enablePrivilege(platform::restorePrivilege).ok());
  EXPECT_EQ(codeOf(platform::loadUserHive(".DEFAULT", hive)), platform::errorAlreadyExists);
  ASSERT_TRUE(platform::loadUserHive("Probe", hive).ok());
  EXPECT_TRUE(registry.loadedByProgram(hive));
  EXPECT_EQ(registry.text("HKU\\Probe\\Software", "v"), "x");
  EXPECT_EQ(codeOf(platform::loadUserHive("Probe2", hive)), platform::errorSharingViolation);
  EXPECT_EQ(codeOf(platform::loadUserHive("probe", "C:\\Users\\q\\NTUSER.DAT")),
            platform::errorAlreadyExists)
      << "names compare without regard to letter case";
  ASSERT_TRUE(machine.fileSystem().writeFile("C:\\Users\\r\\NTUSER.DAT", "junk"));
  EXPECT_EQ(codeOf(platform::loadUserHive("Probe3", "C:\\Users\\r\\NTUSER.DAT")),
            platform::errorBadDatabase);
  EXPECT_TRUE(platform::unloadUserHive("Probe").ok());
  EXPECT_FALSE(registry.loadedByProgram(hive));
  EXPECT_EQ(codeOf(platform::unloadUserHive("Probe")), platform::errorFileNotFound);
  EXPECT_EQ(codeOf(platform::unloadUserHive(".DEFAULT")), platform::errorAccessDenied);
}

TEST(SimUserHive, AMissingFileIsCreatedAsWindowsDocumentsIt) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  ASSERT_TRUE(enableBoth());
  ASSERT_TRUE(machine.fileSystem().createFolder("C:\\Users\\neu"));

  ASSERT_TRUE(platform::loadUserHive("Neu", "C:\\Users\\neu\\NTUSER.DAT").ok());

  EXPECT_TRUE(machine.fileSystem().exists("C:\\Users\\neu\\NTUSER.DAT"));
  EXPECT_TRUE(platform::unloadUserHive("Neu").ok());
}

TEST(SimUserHive, TheLoadedFileRefusesDataAndDeleteOpensButNotAnExamination) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  ASSERT_TRUE(enableBoth());
  const std::string hive = "C:\\Users\\p\\NTUSER.DAT";
  ASSERT_TRUE(machine.registry().createHiveFile(hive));
  ASSERT_TRUE(platform::loadUserHive("Probe", hive).ok());
  {
    auto root = platform::openVolumeRoot("C:");
    ASSERT_TRUE(root.ok());
    auto read = platform::openForReading(*root, "Users\\p\\NTUSER.DAT");
    EXPECT_EQ(codeOf(read.error()), platform::errorSharingViolation);
    auto folder = platform::openChild(*root, "Users");
    ASSERT_TRUE(folder.ok());
    auto users = platform::asFolder(std::move(*folder));
    ASSERT_TRUE(users.has_value());
    auto opened = platform::openChild(*users, "p");
    ASSERT_TRUE(opened.ok());
    auto profile = platform::asFolder(std::move(*opened));
    ASSERT_TRUE(profile.has_value());
    auto removal = platform::openWithDeleteAccess(*profile, "NTUSER.DAT");
    EXPECT_EQ(codeOf(removal.error()), platform::errorSharingViolation);
    auto examined = platform::examine(*profile, "NTUSER.DAT");
    EXPECT_TRUE(examined.ok()) << examined.error().text();
  }
  ASSERT_TRUE(platform::unloadUserHive("Probe").ok());
  auto root = platform::openVolumeRoot("C:");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(platform::openForReading(*root, "Users\\p\\NTUSER.DAT").ok());
}

TEST(SimUserHive, AnOpenKeyBelowTheMountInAnyProcessKeepsItLoadedAndAnEndDoesNotUnloadIt) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  auto registry = machine.registry();
  const std::string hive = "C:\\Users\\p\\NTUSER.DAT";
  ASSERT_TRUE(registry.createHiveFile(hive));
  ASSERT_TRUE(registry.createKey(hive + "\\Software"));
  ASSERT_TRUE(enableBoth());
  ASSERT_TRUE(platform::loadUserHive("Probe", hive).ok());
  {
    auto key = platform::openKey(platform::hkeyUsers, "Probe\\Software", platform::keyRead);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(registry.pathOfKey(key->ref()), hive + "\\Software")
        << "named by the file, as the name differs from run to run";
    EXPECT_EQ(codeOf(platform::unloadUserHive("Probe")), platform::errorAccessDenied);
  }
  machine.registerProgram("C:\\Tools\\holder.exe", [&](const auto&) {
    auto key = platform::openKey(platform::hkeyUsers, "Probe", platform::keyRead);
    if (!key) return 1;
    platform::sleepFor(60s);
    return 0;
  });
  auto holder = machine.startProcess({.imagePath = "C:\\Tools\\holder.exe"});
  ASSERT_TRUE(holder.ok());
  for (int i = 0; i < 500 && registry.openKeys() == 0; ++i) platform::sleepFor(10ms);
  ASSERT_EQ(registry.openKeys(), 1u);
  EXPECT_EQ(codeOf(platform::unloadUserHive("Probe")), platform::errorAccessDenied)
      << "the other process's key keeps it loaded";
  ASSERT_TRUE(machine.terminateProcess(*holder, 1));
  ASSERT_TRUE(machine.waitForExit(*holder, 10s).has_value());
  EXPECT_EQ(machine.accounting().loadedHives, 1u) << machine.accounting();
  EXPECT_TRUE(platform::unloadUserHive("Probe").ok());
  EXPECT_TRUE(machine.accounting().clean()) << machine.accounting();
}

}  // namespace
