// Profile hives: the machine hive first, then every local, domain and cloud profile of the
// profile list, a signed-in one through HKEY_USERS and a signed-off one through its hive files,
// each examined, loaded under HKEY_USERS with a name of the program's own, examined again, one at
// a time, and unloaded on every way out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/hive_mount.h"
#include "platform/privilege.h"
#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"
#include "program/registry_fixture.h"
#include "program/profile_hives_windows.h"
#include "program/registry_windows.h"
#include "nothing_left_open.h"

namespace {

using namespace registry_fixture;
using testing::ElementsAre;

constexpr const char* profileList =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const char* run = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* runValue = "VelmorantRemoteStatus";
constexpr const char* signedIn = "HKU\\S-1-5-21-3623811015-3361044348-30300820-1001";

struct Machine {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::RegistryEditor registry = machine.registry();
  sim::FileSystemEditor files = machine.fileSystem();

  Machine() { standard::setUpStandardMachine(machine); }

  // A profile of the list whose folder holds the hive file NTUSER.DAT with the product's Run
  // value; `stored` is ProfileImagePath as written.
  std::string signedOff(const std::string& sid, const std::string& folder,
                        const std::string& stored) {
    registry.setExpandString(std::string(profileList) + "\\" + sid, "ProfileImagePath", stored);
    const std::string hive = folder + "\\NTUSER.DAT";
    EXPECT_TRUE(registry.createHiveFile(hive));
    registry.setString(hive + run, runValue, quoted(velmorantExe));
    return hive;
  }
  std::vector<std::string> lines(const program::RegistryOutcome& error) const {
    std::vector<std::string> texts;
    for (const auto& failure : error.children()) texts.push_back(failure.text());
    return texts;
  }
};

TEST(ProfileHives, EveryAccountProfileIsCleanedTheWayItsHiveIsReachable) {
  Machine m;
  // The signed-in user, loaded under HKU; its hive file must not be opened.
  m.registry.setString(std::string(signedIn) + run, runValue, quoted(velmorantExe));
  bool signedInFileOpened = false;
  m.machine.at(
      "CreateFileW", [&] { signedInFileOpened = true; }, sim::When::always(),
      "C:\\Users\\u1\\NTUSER.DAT");
  // Service accounts and a backup key are skipped, product values or not.
  m.registry.setString("HKU\\S-1-5-18" + std::string(run), runValue, quoted(velmorantExe));
  m.signedOff("S-1-5-21-9-9-9-1002.bak", "C:\\Users\\old", "C:\\Users\\old");
  // A signed-off cloud account with an expanded folder, its classes in UsrClass.dat.
  const auto cloud =
      m.signedOff("S-1-12-1-111-222-333-444", "C:\\Users\\cloud", "%SystemDrive%\\Users\\cloud");
  const std::string classes = "C:\\Users\\cloud\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
  ASSERT_TRUE(m.registry.createHiveFile(classes));
  m.registry.setString(classes + "\\ostrelremote\\shell\\open\\command", "", quoted(velmorantExe));
  m.registry.setString(classes + "\\Kelvara\\shell\\open\\command", "", quoted(velmorantExe));
  // Blank, a folder that is gone, a folder without NTUSER.DAT: nothing to report.
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-9-9-9-1003", "ProfileImagePath",
                             "  \t ");
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-9-9-9-1004", "ProfileImagePath",
                             "C:\\Users\\gone");
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-9-9-9-1005", "ProfileImagePath",
                             "C:\\Users\\nohive");
  ASSERT_TRUE(m.files.createFolder("C:\\Users\\nohive"));
  // The machine hive too.
  m.registry.setString(std::string("HKLM") + run, runValue, quoted(velmorantExe));
  const auto before = m.machine.snapshot();

  const auto result = program::cleanRegistry(layoutWithImages());

  EXPECT_TRUE(result.ok()) << result.text();
  EXPECT_FALSE(signedInFileOpened);
  std::vector<std::string> gone = keyLines(before, classes + "\\ostrelremote");
  EXPECT_EQ(gone.size(), 5u) << "the handler's keys and its command value";
  for (const auto& [key, value] : {std::pair{std::string("HKLM"), runValue},
                                   {std::string(signedIn), runValue},
                                   {cloud, runValue}}) {
    for (auto& line : valueLines(before, key + run, value)) gone.push_back(line);
  }
  EXPECT_EQ(gone.size(), 8u);
  expectRemovedExactly(before, m.machine.snapshot(), gone);
  EXPECT_FALSE(m.registry.loadedByProgram(cloud));
  EXPECT_EQ(m.registry.openKeys(), 0u);
  EXPECT_EQ(m.files.openHandles(), 0u);
}

TEST(ProfileHives, RefusedAndFailingProfilesAreReportedInListOrderWithTheirCodes) {
  Machine m;
  // A linked NTUSER.DAT, a hive file carrying a reparse point that reads as a regular file, a
  // hive that another process holds loaded, a file that is no hive, a profile without a path, a
  // junction for a profile folder, a hive that cannot be loaded for want of the loader.
  m.signedOff("S-1-5-21-1-1-1-1", "C:\\Users\\target", "C:\\Users\\target");
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-1-1-1-2", "ProfileImagePath",
                             "C:\\Users\\linked");
  ASSERT_TRUE(m.files.createSymbolicLink("C:\\Users\\linked\\NTUSER.DAT",
                                         "C:\\Users\\target\\NTUSER.DAT", false));
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-1-1-1-3", "ProfileImagePath",
                             "C:\\Users\\dedup");
  ASSERT_TRUE(m.files.createReparsePoint("C:\\Users\\dedup\\NTUSER.DAT",
                                         platform::ioReparseTagDedup, false, ""));
  const auto locked =
      m.signedOff("S-1-5-21-1-1-1-4", "C:\\Users\\Locked Person", "C:\\Users\\Locked Person");
  ASSERT_TRUE(m.registry.mountHive(locked, "S-1-5-21-1-1-1-4_Backup"));
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-1-1-1-5", "ProfileImagePath",
                             "C:\\Users\\garbage");
  ASSERT_TRUE(m.files.writeFile("C:\\Users\\garbage\\NTUSER.DAT", "not a hive"));
  m.registry.createKey(std::string(profileList) + "\\S-1-5-21-1-1-1-6");
  m.registry.setExpandString(std::string(profileList) + "\\S-1-5-21-1-1-1-7", "ProfileImagePath",
                             "C:\\Users\\junction");
  ASSERT_TRUE(m.files.createJunction("C:\\Users\\junction", "C:\\Users\\target"));
  const auto unbound = m.signedOff("S-1-5-21-1-1-1-8", "C:\\Users\\unbound", "C:\\Users\\unbound");
  m.machine.fail("RegLoadKeyW", 127, sim::When::always(), unbound);
  // The first profile's hive is cleaned; nothing else changes.
  const auto before = m.machine.snapshot();

  const auto result = program::cleanRegistry(layoutWithImages());

  const auto texts = m.lines(result);
  ASSERT_EQ(texts.size(), 7u) << result.text();
  EXPECT_EQ(texts[0], "umgeleitete Registrierungsdatei: C:\\Users\\linked");
  EXPECT_EQ(texts[1], "Profilregistrierung ist umgeleitet: C:\\Users\\dedup");
  EXPECT_THAT(texts[2],
              testing::StartsWith("Registrierung des abgemeldeten Profils Locked Person: "));
  EXPECT_TRUE(base::hasWindowsCode(result.children()[2], platform::errorSharingViolation));
  EXPECT_TRUE(base::hasWindowsCode(result.children()[3], 1009)) << texts[3];
  EXPECT_TRUE(base::hasWindowsCode(result.children()[4], platform::errorFileNotFound)) << texts[4];
  EXPECT_THAT(texts[4], testing::StartsWith("Registrierungswert HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                                            "Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\"
                                            "S-1-5-21-1-1-1-6\\ProfileImagePath: "));
  EXPECT_FALSE(base::hasWindowsCode(result.children()[5], platform::errorFileNotFound))
      << "a redirected profile folder is no missing one: " << texts[5];
  EXPECT_THAT(texts[6], testing::StartsWith("Registrierung des abgemeldeten Profils unbound: "));
  EXPECT_TRUE(base::hasWindowsCode(result.children()[6], 127));
  expectRemovedExactly(
      before, m.machine.snapshot(),
      valueLines(before, "C:\\Users\\target\\NTUSER.DAT" + std::string(run), runValue));
  EXPECT_EQ(m.registry.openKeys(), 0u);
  EXPECT_EQ(m.files.openHandles(), 0u);
}

TEST(ProfileHives, AHiveIsReleasedAfterAFailureInsideItBeforeTheNextIsLoaded) {
  Machine m;
  const auto first = m.signedOff("S-1-5-21-2-2-2-1", "C:\\Users\\first", "C:\\Users\\first");
  const auto second = m.signedOff("S-1-5-21-2-2-2-2", "C:\\Users\\second", "C:\\Users\\second");
  m.machine.fail("RegDeleteValueW", platform::errorAccessDenied, sim::When::always(),
                 first + run + "\\" + runValue);
  std::vector<bool> firstLoadedAt;
  m.machine.at(
      "RegLoadKeyW", [&] { firstLoadedAt.push_back(m.registry.loadedByProgram(first)); },
      sim::When::always());

  const auto result = program::cleanRegistry(layoutWithImages());

  ASSERT_EQ(result.children().size(), 1u) << result.text();
  EXPECT_TRUE(base::hasWindowsCode(result.children()[0], platform::errorAccessDenied));
  // NTUSER.DAT of the first, then (no UsrClass.dat anywhere) the second's.
  EXPECT_THAT(firstLoadedAt, ElementsAre(false, false));
  EXPECT_FALSE(m.registry.loadedByProgram(first));
  EXPECT_FALSE(m.registry.loadedByProgram(second));
  EXPECT_FALSE(m.registry.value(second + run, runValue).has_value());
  EXPECT_EQ(m.registry.openKeys(), 0u);
  EXPECT_EQ(m.files.openHandles(), 0u);
}

TEST(ProfileHives, AnUnreadableProfileListComesFirstAndTheMachineHiveIsStillCleaned) {
  for (const sim::Operation operation :
       {sim::Operation("RegOpenKeyExW"), sim::Operation("RegEnumKeyExW")}) {
    SCOPED_TRACE(operation);
    Machine m;
    m.registry.setString(std::string("HKLM") + run, runValue, "C:\\Kelvara\\kelvara.exe");
    m.registry.setString(std::string("HKLM") + run, "Unused", "x");
    m.registry.setString(std::string(signedIn) + run, runValue, quoted(velmorantExe));
    m.machine.fail(operation, platform::errorAccessDenied, sim::When::always(), profileList);
    const auto before = m.machine.snapshot();

    const auto result = program::cleanRegistry(layoutWithImages());

    const auto texts = m.lines(result);
    ASSERT_EQ(texts.size(), 2u) << result.text();
    EXPECT_TRUE(base::hasWindowsCode(result.children()[0], platform::errorAccessDenied));
    EXPECT_EQ(texts[1],
              "abweichendes registriertes Programm bleibt erhalten: "
              "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_TRUE(sim::diff(before, m.machine.snapshot()).empty());
    EXPECT_EQ(m.registry.openKeys(), 0u);
  }
}

TEST(ProfileHives, AFailingUsersKeyIsReportedAndItsHiveFileLeftAlone) {
  Machine m;
  const auto hive = m.signedOff("S-1-5-21-3-3-3-1", "C:\\Users\\x", "C:\\Users\\x");
  m.machine.fail("RegOpenKeyExW", platform::errorAccessDenied, sim::When::always(),
                 "HKU\\S-1-5-21-3-3-3-1");
  const auto before = m.machine.snapshot();

  const auto result = program::cleanRegistry(layoutWithImages());

  ASSERT_EQ(result.children().size(), 1u) << result.text();
  EXPECT_TRUE(base::hasWindowsCode(result.children()[0], platform::errorAccessDenied));
  EXPECT_EQ(m.machine.calls("RegLoadKeyW"), 0u);
  EXPECT_TRUE(sim::diff(before, m.machine.snapshot()).empty()) << hive;
}

TEST(ProfileHives, EveryFailureInsideALoadedHiveNamesItsProfile) {
  Machine m;
  const auto hive = m.signedOff("S-1-5-21-4-4-4-1", "C:\\Users\\Erika", "C:\\Users\\Erika");
  m.registry.setString(hive + "\\Software\\Classes\\ostrelremote\\shell\\open\\command", "",
                       "C:\\Kelvara\\kelvara.exe");
  m.machine.fail("RegDeleteValueW", platform::errorAccessDenied, sim::When::always(),
                 hive + run + "\\" + runValue);

  const auto result = program::cleanRegistry(layoutWithImages());

  const auto texts = m.lines(result);
  ASSERT_EQ(texts.size(), 2u) << result.text();
  for (const auto& text : texts) {
    EXPECT_THAT(text, testing::StartsWith("Abgemeldetes Profil Erika: ")) << text;
  }
  EXPECT_TRUE(base::hasWindowsCode(result.children()[0], platform::errorAccessDenied));
  EXPECT_THAT(m.registry.programMounts(), ElementsAre());
}

TEST(ProfileHives, WithoutThePrivilegesEveryHiveFileIsReportedAndNoneIsLoaded) {
  Machine m;
  m.signedOff("S-1-5-21-5-5-5-1", "C:\\Users\\a", "C:\\Users\\a");
  m.machine.fail("AdjustTokenPrivileges", platform::errorNotAllAssigned, sim::When::always(),
                 std::string(platform::restorePrivilege));
  const auto before = m.machine.snapshot();

  const auto result = program::cleanRegistry(layoutWithImages());

  const auto texts = m.lines(result);
  ASSERT_EQ(texts.size(), 1u) << result.text();
  EXPECT_THAT(texts[0], testing::StartsWith("Registrierung des abgemeldeten Profils a: "
                                            "Systemrecht SeRestorePrivilege: "));
  EXPECT_TRUE(base::hasWindowsCode(result.children()[0], platform::errorNotAllAssigned));
  EXPECT_EQ(m.machine.calls("RegLoadKeyW"), 0u);
  EXPECT_TRUE(sim::diff(before, m.machine.snapshot()).empty());
}

// The owner of a profile may swap NTUSER.DAT between its examination and the load; once loaded,
// the system holds the file, and the name must still lead to the file that was examined.
TEST(ProfileHives, AHiveFileSwappedBeforeTheLoadIsUnloadedUncleanedAndReported) {
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "deleted");
    Machine m;
    const auto hive = m.signedOff("S-1-5-21-6-6-6-1", "C:\\Users\\t", "C:\\Users\\t");
    m.machine.at("RegLoadKeyW", [&] {
      ASSERT_TRUE(m.files.rename(hive, "C:\\Users\\t\\NTUSER.alt"));
      if (replaced) {
        ASSERT_TRUE(m.registry.createHiveFile(hive));
        m.registry.setString(hive + run, runValue, quoted(velmorantExe));
      }
    });

    const auto result = program::cleanRegistry(layoutWithImages());

    const auto texts = m.lines(result);
    ASSERT_EQ(texts.size(), 1u) << result.text();
    EXPECT_EQ(
        texts[0],
        "Registrierungsdatei des abgemeldeten Profils t wurde beim Laden ausgetauscht: " + hive);
    if (replaced) {
      EXPECT_TRUE(m.registry.value(hive + run, runValue).has_value()) << "not the one examined";
    }
    EXPECT_TRUE(m.registry.value("C:\\Users\\t\\NTUSER.alt" + std::string(run), runValue));
    EXPECT_THAT(m.registry.programMounts(), ElementsAre());
  }
}

TEST(ProfileHives, AFailedUnloadNamesTheMountAndTheNextStageUnloadsIt) {
  Machine m;
  const auto hive = m.signedOff("S-1-5-21-7-7-7-1", "C:\\Users\\v", "C:\\Users\\v");
  // Refused twice: the try and the one more try.
  m.machine.fail("RegUnLoadKeyW", platform::errorAccessDenied, sim::When::once(), hive);
  m.machine.fail("RegUnLoadKeyW", platform::errorAccessDenied, sim::When::onCall(2), hive);
  // Someone else's mount of a name that is not quite ours stays.
  ASSERT_TRUE(m.registry.createHiveFile("C:\\Daten\\fremd.dat"));
  ASSERT_TRUE(m.registry.mountHive("C:\\Daten\\fremd.dat",
                                   "Velmorant-Entfernung-0123456789ABCDEF0123456789abcdef"));

  const auto first = program::cleanRegistry(layoutWithImages());

  const auto texts = m.lines(first);
  ASSERT_EQ(texts.size(), 1u) << first.text();
  const auto mounts = m.registry.programMounts();
  ASSERT_EQ(mounts.size(), 1u);
  EXPECT_THAT(texts[0], testing::StartsWith("Registrierungsdatei bleibt unter HKEY_USERS\\" +
                                            mounts[0] + " geladen: "));
  EXPECT_TRUE(base::hasWindowsCode(first.children()[0], platform::errorAccessDenied));
  EXPECT_FALSE(m.registry.value(hive + run, runValue).has_value()) << "cleaned all the same";

  const auto second = program::cleanRegistry(layoutWithImages());

  EXPECT_TRUE(second.ok()) << second.text();
  EXPECT_THAT(m.registry.programMounts(), ElementsAre());
  EXPECT_TRUE(m.registry.keyExists("HKU\\Velmorant-Entfernung-0123456789ABCDEF0123456789abcdef"));
  EXPECT_TRUE(m.registry.unmountHive("Velmorant-Entfernung-0123456789ABCDEF0123456789abcdef"));
}

}  // namespace
