// The simulated registry where the conformance suite does not reach: access and elevation, keys
// deleted under open handles, faults per key and value, hive files loaded under HKU,
// the snapshot lines, and the standard machine built on them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

constexpr std::uint32_t keyDeleted = 1018;

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  sim::RegistryEditor registry = machine.registry();
};

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error.failed() ? 0xFFFFFFFFu : 0u);
}

TEST(SimRegistry, NamesFoldCaseAndEnumerateInCreationOrder) {
  Simulated sim;
  for (const char* name : {"Zulu", "Ärger", "Alpha"}) {
    ASSERT_TRUE(sim.registry.createKey(std::string("HKLM\\SOFTWARE\\Liste\\") + name));
  }
  ASSERT_TRUE(sim.registry.setDword("HKLM\\SOFTWARE\\Liste\\ärger", "Wert", 7));
  auto key = platform::openKey(platform::hkeyLocalMachine, "software\\LISTE", platform::keyRead);
  ASSERT_TRUE(key.ok()) << key.error().text();
  auto names = platform::enumerateSubkeys(key->ref());
  ASSERT_TRUE(names.ok());
  EXPECT_THAT(*names, ElementsAre("Zulu", "Ärger", "Alpha"));
  auto child = platform::openKey(key->ref(), "ÄRGER", platform::keyQueryValue);
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(platform::queryInteger(child->ref(), "WERT").value(), 7u);
  EXPECT_EQ(sim.machine.calls("RegEnumKeyExW"), 4u) << "one call per index and one past the end";
}

TEST(SimRegistry, DeletionRefusesParentsAndHiveRootsAndStrandsOpenHandles) {
  Simulated sim;
  ASSERT_TRUE(sim.registry.setString("HKLM\\SOFTWARE\\Weg\\Kind", "v", "x"));
  EXPECT_EQ(codeOf(platform::deleteKey(platform::hkeyLocalMachine, "SOFTWARE\\Weg")),
            platform::errorAccessDenied);
  EXPECT_EQ(codeOf(platform::deleteKey(platform::hkeyLocalMachine, "SOFTWARE\\Fehlt")),
            platform::errorFileNotFound);
  auto users = platform::openKey(platform::hkeyUsers, ".DEFAULT", platform::keyRead);
  ASSERT_TRUE(users.ok());
  EXPECT_EQ(codeOf(platform::deleteKey(users->ref(), "")), platform::errorAccessDenied);

  auto held =
      platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Weg\\Kind", platform::keyRead);
  ASSERT_TRUE(held.ok());
  EXPECT_TRUE(platform::deleteKey(platform::hkeyLocalMachine, "SOFTWARE\\Weg\\Kind").ok());
  EXPECT_EQ(codeOf(platform::queryValue(held->ref(), "v").error()), keyDeleted);
  EXPECT_TRUE(platform::deleteKey(platform::hkeyLocalMachine, "SOFTWARE\\Weg").ok());
  EXPECT_FALSE(sim.registry.keyExists("HKLM\\SOFTWARE\\Weg"));
}

TEST(SimRegistry, HandlesHoldTheRightsTheyWereOpenedWith) {
  Simulated sim;
  ASSERT_TRUE(sim.registry.setDword("HKLM\\SOFTWARE\\Recht", "v", 1));
  ASSERT_TRUE(sim.registry.setDword("HKU\\.DEFAULT\\Recht", "v", 1));
  auto readOnly =
      platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Recht", platform::keyQueryValue);
  ASSERT_TRUE(readOnly.ok());
  EXPECT_EQ(codeOf(platform::enumerateSubkeys(readOnly->ref()).error()),
            platform::errorAccessDenied);
  EXPECT_EQ(codeOf(platform::deleteValue(readOnly->ref(), "v")), platform::errorAccessDenied);
  auto both = platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Recht",
                                platform::keyQueryValue | platform::keyWow64_64Key);
  EXPECT_TRUE(both.ok()) << "the 64-bit view is this machine's own";
  EXPECT_EQ(codeOf(platform::openKey(platform::hkeyLocalMachine, "SOFTWARE", 0x0200).error()),
            platform::errorInvalidParameter)
      << "there is no 32-bit view to redirect to";

  // Without elevation the machine hive opens for reading only; a user's hive opens for writing.
  const std::size_t open = sim.registry.openKeys();
  sim.machine.registerProgram("C:\\Tools\\user.exe", [](const auto&) {
    const auto machineWrite = platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Recht",
                                                platform::keyRead | platform::keyWrite);
    const auto machineRead =
        platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Recht", platform::keyRead);
    const auto userWrite = platform::openKey(platform::hkeyUsers, ".DEFAULT\\Recht",
                                             platform::keyRead | platform::keyWrite);
    const bool expected = codeOf(machineWrite.error()) == platform::errorAccessDenied &&
                          machineRead.ok() && userWrite.ok();
    return expected ? 0 : 1;
  });
  auto finished = sim.machine.run({.imagePath = "C:\\Tools\\user.exe"});
  ASSERT_TRUE(finished.ok());
  EXPECT_EQ(finished->exitCode, 0u);
  EXPECT_EQ(sim.registry.openKeys(), open) << "the user's keys closed";
}

TEST(SimRegistry, FaultsNameTheKeyOrTheValue) {
  Simulated sim;
  ASSERT_TRUE(sim.registry.setDword("HKLM\\SOFTWARE\\Velmorant", "TheftLockActive", 0));
  ASSERT_TRUE(sim.registry.setString("HKLM\\SOFTWARE\\Velmorant", "", "standard"));
  sim.machine.fail("RegQueryValueExW", platform::errorAccessDenied, sim::When::always(),
                   "HKLM\\SOFTWARE\\Velmorant\\TheftLockActive");
  sim.machine.fail("RegOpenKeyExW", platform::errorAccessDenied, sim::When::always(),
                   "HKLM\\SOFTWARE\\Velmorant\\Sub");
  auto key =
      platform::openKey(platform::hkeyLocalMachine, "software\\velmorant", platform::keyRead);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(codeOf(platform::queryValue(key->ref(), "theftlockactive").error()),
            platform::errorAccessDenied);
  EXPECT_TRUE(platform::queryValue(key->ref(), "").ok());
  EXPECT_EQ(codeOf(platform::openKey(key->ref(), "Sub", platform::keyRead).error()),
            platform::errorAccessDenied)
      << "the subject is the full path, however the key is reached";
  EXPECT_EQ(codeOf(platform::openKey(key->ref(), "Other", platform::keyRead).error()),
            platform::errorFileNotFound);
}

TEST(SimRegistry, AHiveFileIsReachedByItsMountOrItsFile) {
  Simulated sim;
  ASSERT_TRUE(sim.registry.createHiveFile("C:\\Users\\an\\NTUSER.DAT"));
  ASSERT_TRUE(sim.registry.setString("C:\\Users\\an\\NTUSER.DAT\\Software\\Run", "x", "a"));
  ASSERT_TRUE(sim.registry.createHiveFile("C:\\Users\\ab\\NTUSER.DAT"));
  ASSERT_TRUE(sim.registry.mountHive("C:\\Users\\ab\\NTUSER.DAT", "S-1-5-21-1-2-3-1002"));
  ASSERT_TRUE(sim.registry.setString("HKU\\S-1-5-21-1-2-3-1002\\Software\\Run", "y", "b"));
  EXPECT_TRUE(sim.registry.text("C:\\Users\\ab\\NTUSER.DAT\\Software\\Run", "y").has_value())
      << "one hive, reached by its mount or its file";
}

TEST(SimRegistry, SnapshotLinesShowKeysValuesAndHivesInFiles) {
  Simulated sim;
  ASSERT_TRUE(sim.registry.setDword("HKLM\\SOFTWARE\\Velmorant", "TheftLockActive", 1));
  ASSERT_TRUE(sim.registry.setQword("HKLM\\SOFTWARE\\Velmorant", "Gross", 0x100000000ull));
  ASSERT_TRUE(sim.registry.setString("HKLM\\SOFTWARE\\Velmorant", "", "C:\\\"x\""));
  ASSERT_TRUE(sim.registry.setValue("HKLM\\SOFTWARE\\Velmorant", "Roh", platform::regBinary,
                                    std::string("\x01\xff", 2)));
  ASSERT_TRUE(sim.registry.setExpandString("C:\\Users\\an\\NTUSER.DAT\\Environment", "TEMP",
                                           "%USERPROFILE%\\Temp") == false)
      << "no hive in that file yet";
  ASSERT_TRUE(sim.registry.createHiveFile("C:\\Users\\an\\NTUSER.DAT"));
  ASSERT_TRUE(sim.registry.setExpandString("C:\\Users\\an\\NTUSER.DAT\\Environment", "TEMP",
                                           "%USERPROFILE%\\Temp"));
  EXPECT_THAT(sim.machine.snapshot().lines(),
              IsSupersetOf(std::vector<std::string>{
                  "key HKLM\\SOFTWARE\\Velmorant",
                  "value HKLM\\SOFTWARE\\Velmorant [TheftLockActive] = REG_DWORD 0x00000001",
                  "value HKLM\\SOFTWARE\\Velmorant [Gross] = REG_QWORD 0x0000000100000000",
                  "value HKLM\\SOFTWARE\\Velmorant [] = REG_SZ \"C:\\\\\\\"x\\\"\"",
                  "value HKLM\\SOFTWARE\\Velmorant [Roh] = REG_BINARY hex:01,ff",
                  "key C:\\Users\\an\\NTUSER.DAT\\Environment",
                  "value C:\\Users\\an\\NTUSER.DAT\\Environment [TEMP] = REG_EXPAND_SZ "
                  "\"%USERPROFILE%\\\\Temp\"",
              }));
}

TEST(SimRegistry, StandardMachineHasTheProfilesAndTheProductWhereDiscoveryLooks) {
  Simulated sim;
  standard::setUpStandardMachine(sim.machine);
  const auto bare = sim.machine.snapshot();
  standard::installProduct(sim.machine);
  standard::addBystanders(sim.machine);
  EXPECT_THAT(
      sim.registry.subkeys("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList"),
      ::testing::Optional(
          ElementsAre("S-1-5-18", "S-1-5-19", "S-1-5-20", standard::standardUserSid)));
  EXPECT_TRUE(
      sim.registry.keyExists(std::string("HKU\\") + standard::standardUserSid + "\\Software"));
  auto users = platform::enumerateSubkeys(platform::hkeyUsers);
  ASSERT_TRUE(users.ok());
  EXPECT_THAT(*users, ::testing::Contains(standard::standardUserSid));

  auto files = sim.machine.fileSystem();
  for (const char* path :
       {"C:\\Program Files\\Velmorant\\Velmorant.exe", "C:\\ProgramData\\Velmorant\\monitor.json",
        "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe",
        "C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk"}) {
    EXPECT_TRUE(files.contents(path).has_value()) << path;
  }
  for (const auto& path : standard::bystanderFiles()) EXPECT_TRUE(files.contents(path)) << path;
  EXPECT_EQ(files.entry("C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-2")->reparseTag,
            platform::ioReparseTagMountPoint);
  EXPECT_TRUE(sim::diff(bare, sim.machine.snapshot()).removed.empty()) << "installing only adds";
}

}  // namespace
