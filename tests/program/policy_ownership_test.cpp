// The administrative ownership proof on the simulated machine: owner and DACL judged entry by
// entry, read from the entry itself, the first failing path ending the check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/security.h"
#include "platform/sim/machine.h"
#include "platform/sim/security_editor.h"
#include "platform/sim/security_table.h"
#include "platform/sim/sid_text.h"
#include "program/admin_paths_windows.h"
#include "program/sid_windows.h"
#include "nothing_left_open.h"

namespace {

using platform::aceAccessAllowed;
using platform::aceAccessAllowedCallback;
using platform::aceAccessAllowedObject;
using platform::aceAccessDenied;
using platform::aceInheritOnly;
using sim::accessEntry;

constexpr std::uint32_t fullControl = 0x001F01FF;
constexpr std::uint32_t readAndExecute = 0x001200A9;
constexpr std::uint32_t fileWriteData = 0x0002;
constexpr std::uint32_t genericRead = 0x80000000;
constexpr std::uint32_t genericAll = 0x10000000;

constexpr const char* owned =
    "Richtliniensicherung hat keinen bestätigten administrativen Eigentümer";
constexpr const char* unclear = "Zugriffsrechte der Richtliniensicherung sind unklar";
constexpr const char* writable = "Richtliniensicherung ist durch andere Konten veränderbar";
constexpr const char* unknownRule = "unbekannte Zugriffsregel der Sicherung";

constexpr const char* folder = "C:\\ProgramData\\Velmorant\\update-policy";
constexpr const char* file = "C:\\ProgramData\\Velmorant\\update-policy\\state.json";

std::vector<platform::AccessEntry> installerEntries() {
  return sim::SecurityTable::installerDefault().entries;
}

std::vector<platform::AccessEntry> with(platform::AccessEntry extra) {
  auto entries = installerEntries();
  entries.push_back(std::move(extra));
  return entries;
}

struct Machine {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  Machine() { machine.fileSystem().writeFile(file, "{}"); }
};

std::string textOf(const base::Error& error) { return error.failed() ? error.text() : "ok"; }

TEST(AdminPaths, EntriesAreJudgedOneByOne) {
  struct Case {
    const char* what;
    platform::ObjectSecurity security;
    bool admitTrustedInstaller;
    const char* result;  // the message before ": path", or "ok"
  };
  auto nullDacl = sim::descriptor(sim::administratorsSid, {});
  nullDacl.daclNull = true;
  auto noDacl = sim::descriptor(sim::administratorsSid, {});
  noDacl.daclPresent = false;
  const Case cases[] = {
      {"installer default", sim::descriptor(sim::administratorsSid, installerEntries()), false,
       "ok"},
      {"owner SYSTEM", sim::descriptor(sim::localSystemSid, installerEntries()), false, "ok"},
      {"Users may write data",
       sim::descriptor(sim::administratorsSid,
                       with(accessEntry(aceAccessAllowed, 0, fileWriteData, sim::usersSid))),
       false, writable},
      {"Users full control, inherit-only",
       sim::descriptor(sim::administratorsSid, with(accessEntry(aceAccessAllowed, aceInheritOnly,
                                                                fullControl, sim::usersSid))),
       false, "ok"},
      {"deny for Everyone",
       sim::descriptor(sim::administratorsSid,
                       with(accessEntry(aceAccessDenied, 0, fullControl, sim::everyoneSid))),
       false, "ok"},
      {"Authenticated Users GENERIC_READ",
       sim::descriptor(sim::administratorsSid, with(accessEntry(aceAccessAllowed, 0, genericRead,
                                                                sim::authenticatedUsersSid))),
       false, "ok"},
      {"Authenticated Users GENERIC_ALL",
       sim::descriptor(sim::administratorsSid, with(accessEntry(aceAccessAllowed, 0, genericAll,
                                                                sim::authenticatedUsersSid))),
       false, writable},
      {"CREATOR OWNER may write",
       sim::descriptor(sim::administratorsSid,
                       with(accessEntry(aceAccessAllowed, 0, fullControl, sim::creatorOwnerSid))),
       false, writable},
      {"owner TrustedInstaller, flag off",
       sim::descriptor(sim::trustedInstallerSid, installerEntries()), false, owned},
      {"owner TrustedInstaller, flag on",
       sim::descriptor(sim::trustedInstallerSid, installerEntries()), true, "ok"},
      {"TrustedInstaller full control, flag off",
       sim::descriptor(sim::administratorsSid, with(accessEntry(aceAccessAllowed, 0, fullControl,
                                                                sim::trustedInstallerSid))),
       false, writable},
      {"TrustedInstaller full control, flag on",
       sim::descriptor(sim::administratorsSid, with(accessEntry(aceAccessAllowed, 0, fullControl,
                                                                sim::trustedInstallerSid))),
       true, "ok"},
      {"owner the user", sim::descriptor(sim::userSid, installerEntries()), true, owned},
      {"NULL DACL", nullDacl, false, unclear},
      {"no DACL", noDacl, false, unclear},
      {"empty DACL", sim::descriptor(sim::administratorsSid, {}), false, "ok"},
      {"object entry granting nothing harmful",
       sim::descriptor(sim::administratorsSid,
                       with(accessEntry(aceAccessAllowedObject, 0, readAndExecute, sim::usersSid))),
       false, unknownRule},
      {"callback entry",
       sim::descriptor(sim::administratorsSid,
                       with(accessEntry(aceAccessAllowedCallback, 0, 0, sim::usersSid))),
       false, unknownRule},
      {"unknown entry, inherit-only",
       sim::descriptor(sim::administratorsSid,
                       with(accessEntry(aceAccessAllowedObject, aceInheritOnly, 0, sim::usersSid))),
       false, "ok"},
      {"harmless rights of one account are not added up",
       sim::descriptor(sim::administratorsSid,
                       {accessEntry(aceAccessAllowed, 0, genericRead, sim::usersSid),
                        accessEntry(aceAccessAllowed, 0, readAndExecute, sim::usersSid)}),
       false, "ok"},
  };
  for (const auto& c : cases) {
    Machine m;
    ASSERT_TRUE(sim::setSecurity(file, c.security));
    const auto result = program::verifyAdminPaths({folder, file}, c.admitTrustedInstaller);
    const std::string expected =
        std::string(c.result) == "ok" ? "ok" : c.result + std::string(": ") + file;
    EXPECT_EQ(textOf(result), expected) << c.what;
  }
}

TEST(AdminPaths, FirstFailingPathEndsTheCheck) {
  Machine m;
  ASSERT_TRUE(sim::setSecurity("C:\\ProgramData\\Velmorant",
                               sim::descriptor(sim::userSid, installerEntries())));
  ASSERT_TRUE(sim::setSecurity(file, sim::descriptor(sim::administratorsSid, {})));
  const auto result = program::verifyPolicyACL(folder, {"state.json"});
  EXPECT_EQ(textOf(result), std::string(owned) + ": C:\\ProgramData\\Velmorant");
  EXPECT_EQ(m.machine.calls("GetSecurityInfo"), 1u);
}

TEST(AdminPaths, PlatformFailuresKeepTheirCodesAndNameThePath) {
  struct Case {
    sim::Operation operation;
    std::uint32_t code;
  };
  for (const auto& c : {Case{"GetSecurityInfo", 5}, Case{"NtCreateFile", 32},
                        Case{"GetSecurityDescriptorOwner", 1336}, Case{"GetAce", 1344}}) {
    Machine m;
    m.machine.fail(c.operation, c.code, sim::When::always(), file);
    const auto result = program::verifyAdminPaths({folder, file}, false);
    ASSERT_TRUE(result.failed()) << c.operation;
    EXPECT_TRUE(base::hasWindowsCode(result, c.code)) << c.operation << ": " << result.text();
    EXPECT_NE(result.text().find(file), std::string::npos) << result.text();
  }
  Machine m;
  m.machine.fail("GetSecurityDescriptorDacl", 1336, sim::When::always(), file);
  EXPECT_EQ(textOf(program::verifyAdminPaths({file}, false)), std::string(unclear) + ": " + file);
  Machine missing;
  const auto gone = program::verifyAdminPaths({folder + std::string("\\gone.json")}, false);
  EXPECT_TRUE(base::isFileNotFound(gone)) << textOf(gone);
}

TEST(AdminPaths, RedirectedEntriesAreRefusedNotJudgedForTheirTarget) {
  Machine m;
  auto files = m.machine.fileSystem();
  ASSERT_TRUE(files.writeFile("C:\\Users\\u1\\Documents\\mine.json", "{}"));
  ASSERT_TRUE(
      files.createJunction("C:\\ProgramData\\Velmorant\\linked", "C:\\Users\\u1\\Documents"));
  ASSERT_TRUE(files.createSymbolicLink(folder + std::string("\\link.json"),
                                       "C:\\Users\\u1\\Documents\\mine.json", false));
  EXPECT_EQ(textOf(program::verifyAdminPaths({"C:\\ProgramData\\Velmorant\\linked"}, false)),
            "umgeleiteter Ordner: C:\\ProgramData\\Velmorant\\linked");
  EXPECT_EQ(textOf(program::verifyAdminPaths({folder + std::string("\\link.json")}, false)),
            "umgeleitete Datei: " + std::string(folder) + "\\link.json");
  EXPECT_EQ(
      textOf(program::verifyAdminPaths({"C:\\ProgramData\\Velmorant\\linked\\mine.json"}, false)),
      "umgeleiteter Ordner: C:\\ProgramData\\Velmorant\\linked");
}

TEST(AdminSid, OnlyAdministratorsSystemAndAdmittedTrustedInstaller) {
  Machine m;
  auto sid = [](std::string_view text) { return sim::sidFromString(text).value(); };
  EXPECT_TRUE(program::isAdminSID(sid(sim::administratorsSid), false));
  EXPECT_TRUE(program::isAdminSID(sid(sim::localSystemSid), false));
  EXPECT_FALSE(program::isAdminSID(sid(sim::trustedInstallerSid), false));
  EXPECT_TRUE(program::isAdminSID(sid(sim::trustedInstallerSid), true));
  EXPECT_FALSE(program::isAdminSID(sid(sim::userSid), true));
  EXPECT_FALSE(program::isAdminSID(sid("S-1-5-21-1-2-3-512"), true));  // a domain's admins
  EXPECT_FALSE(program::isAdminSID(sid(sim::creatorOwnerSid), true));
  EXPECT_FALSE(program::isAdminSID("", true));
  // The string form decides for TrustedInstaller: a failed conversion admits nobody.
  m.machine.fail("ConvertSidToStringSidW", 8);
  EXPECT_FALSE(program::isAdminSID(sid(sim::trustedInstallerSid), true));
}

}  // namespace
