// Registration entries of one hive: an entry goes only when its command starts one of the
// product's images; incomplete and foreign entries stay and are reported; key trees are erased
// deepest first without ever following a registry link.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "program/registry_fixture.h"
#include "program/registry_windows.h"
#include "nothing_left_open.h"

namespace {

using namespace registry_fixture;

constexpr const char* profileSid = "S-1-5-21-1-2-3-1001";
constexpr const char* run = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* handler = "\\Software\\Classes\\ostrelremote";
constexpr const char* handlerCommand = "\\Software\\Classes\\ostrelremote\\shell\\open\\command";
constexpr const char* technicianHandler = "\\Software\\Classes\\ostreltech";
constexpr const char* technicianUninstall =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmorant-Techniker";
constexpr const char* uninstall =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev";
constexpr const char* uninstall32 =
    "\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev";

std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

struct Hive {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::RegistryEditor registry = machine.registry();
  // The machine hive ("HKLM") or a profile hive loaded under HKU.
  std::string root;
  platform::RegistryKey profileKey;

  explicit Hive(bool profile) : root(profile ? std::string("HKU\\") + profileSid : "HKLM") {
    if (!profile) return;
    EXPECT_TRUE(registry.mountHive("C:\\Users\\p\\NTUSER.DAT", profileSid));
    auto key =
        platform::openKey(platform::hkeyUsers, profileSid, platform::keyRead | platform::keyWrite);
    EXPECT_TRUE(key.ok());
    if (key) profileKey = std::move(*key);
  }
  platform::KeyRef ref() const {
    return profileKey ? profileKey.ref() : platform::hkeyLocalMachine;
  }
  std::string at(std::string_view path) const { return root + std::string(path); }
};

// What a case leaves gone, from the snapshot before the run.
struct Gone {
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> values;
};

struct Case {
  const char* name;
  bool profile;
  bool unified;
  std::function<void(Hive&)> setUp;
  std::vector<std::string> reported;
  Gone gone;
};

TEST(Registrations, OnlyTheProductsEntriesGoAndEveryOtherOutcomeIsReported) {
  const std::string productCommand = std::string("\"") + velmorantExe + "\" --status";
  const std::string huge(1 << 20, 'x');
  const std::vector<Case> cases = {
      {"nothing registered", false, false, [](Hive&) {}, {}, {}},
      {"a Run key without the product's value",
       true,
       false,
       [](Hive& h) { h.registry.setString(h.at(run), "Other", "C:\\other.exe"); },
       {},
       {}},
      {"quoted path in other letter case with an option",
       false,
       false,
       [](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantRemoteStatus",
                              "\"c:\\PROGRAM FILES\\velmorant\\VELMORANT.EXE\" --autostart");
         h.registry.setString(h.at(run), "Other", "C:\\other.exe");
       },
       {},
       {{}, {{run, "VelmorantRemoteStatus"}}}},
      {"forward slashes and dot elements",
       true,
       false,
       [](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantRemoteStatus",
                              "\"C:/Program Files/./Velmorant//Velmorant.exe\" /quiet");
       },
       {},
       {{}, {{run, "VelmorantRemoteStatus"}}}},
      {"a non-ASCII image folded by simple case folding",
       true,
       true,
       [](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantTechniker",
                              "\"C:\\USERS\\J\u00dcRGEN\\AppData\\Local\\Programs\\"
                              "Velmorant-Techniker\\velmorant-techniker.exe\"");
       },
       {},
       {{}, {{run, "VelmorantTechniker"}}}},
      {"a handler without its command",
       false,
       false,
       [](Hive& h) { h.registry.setString(h.at(handler), "URL Protocol", ""); },
       {"Unvollständiger Programmeintrag: Software\\Classes\\ostrelremote"},
       {}},
      {"a handler of the product, its non-ASCII subkeys included",
       true,
       false,
       [&](Hive& h) {
         h.registry.setString(h.at(handler), "URL Protocol", "");
         h.registry.setString(h.at(handlerCommand), "", productCommand + " \"%1\"");
         h.registry.setString(h.at(handler) + "\\DefaultIcon\\\u00c4rger \u00df", "", "x");
       },
       {},
       {{handler}, {}}},
      {"an uninstall entry without its command",
       false,
       false,
       [](Hive& h) { h.registry.setString(h.at(uninstall), "DisplayName", "Ostrel"); },
       {"Unvollständiger Programmeintrag bleibt zur Prüfung: "
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev"},
       {}},
      {"both uninstall entries of the product with subkeys",
       false,
       false,
       [&](Hive& h) {
         for (const char* key : {uninstall, uninstall32}) {
           h.registry.setString(h.at(key), "UninstallString", productCommand);
           h.registry.setDword(h.at(key) + "\\Details\\More", "Size", 7);
         }
       },
       {},
       {{uninstall, uninstall32}, {}}},
      {"an empty uninstall command",
       false,
       false,
       [](Hive& h) { h.registry.setString(h.at(uninstall), "UninstallString", ""); },
       {"abweichendes registriertes Programm bleibt erhalten: "
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev"},
       {}},
      {"another vendor's program, an unterminated quote with options, a NUL inside",
       false,
       false,
       [&](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantRemoteStatus",
                              "\"C:\\Program Files\\Kelvara\\Velmorant.exe\"");
         h.registry.setString(h.at(handlerCommand), "", std::string("\"") + velmorantExe + " -x");
         h.registry.setValue(h.at(uninstall), "UninstallString", platform::regSz,
                             utf16(u"C:\\Program Files\\Velmorant\\Velmorant.exe") +
                                 std::string(2, '\0') + utf16(u"evil.exe") + std::string(2, '\0'));
       },
       {"abweichendes registriertes Programm bleibt erhalten: "
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
        "abweichendes registriertes Programm bleibt erhalten: "
        "Software\\Classes\\ostrelremote\\shell\\open\\command",
        "abweichendes registriertes Programm bleibt erhalten: "
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev"},
       {}},
      {"an unterminated quote around the image alone, and a command of 1 MiB",
       false,
       false,
       [&](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantRemoteStatus", std::string("\"") + velmorantExe);
         h.registry.setString(h.at(uninstall), "UninstallString", productCommand + " " + huge);
         h.registry.setString(h.at(uninstall32), "UninstallString", huge);
       },
       {"abweichendes registriertes Programm bleibt erhalten: "
        "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza "
        "Davev"},
       {{uninstall}, {{run, "VelmorantRemoteStatus"}}}},
      {"commands that are no strings",
       false,
       false,
       [](Hive& h) {
         h.registry.setValue(
             h.at(run), "VelmorantRemoteStatus", platform::regMultiSz,
             utf16(u"C:\\Program Files\\Velmorant\\Velmorant.exe") + std::string(4, '\0'));
         h.registry.setValue(h.at(handlerCommand), "", platform::regBinary, "\x01\x02");
         h.registry.setDword(h.at(uninstall), "UninstallString", 1);
       },
       {"Registrierungswert Software\\Microsoft\\Windows\\CurrentVersion\\Run\\"
        "VelmorantRemoteStatus: unexpected key value type",
        "Registrierungswert Software\\Classes\\ostrelremote\\shell\\open\\command\\(Standard): "
        "unexpected key value type",
        "Registrierungswert Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "Ostrel Dizuza Davev\\UninstallString: unexpected key value type"},
       {}},
      {"technician entries in a profile without the unified service",
       true,
       false,
       [](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantTechniker", technicianExe);
         h.registry.setString(h.at(technicianUninstall), "UninstallString", "C:\\other.exe");
         h.registry.setString(h.at(technicianHandler), "URL Protocol", "");
       },
       {},
       {}},
      {"technician entries of a unified profile",
       true,
       true,
       [](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantTechniker", technicianExe);
         h.registry.setString(h.at(technicianUninstall), "UninstallString", technicianExe);
         h.registry.setString(h.at(technicianHandler), "URL Protocol", "");
       },
       {"Unvollständiger Programmeintrag: Software\\Classes\\ostreltech"},
       {{technicianUninstall}, {{run, "VelmorantTechniker"}}}},
      {"technician entries are never looked for in the machine hive",
       false,
       true,
       [](Hive& h) {
         h.registry.setString(h.at(run), "VelmorantTechniker", technicianExe);
         h.registry.setString(h.at(technicianHandler), "URL Protocol", "");
       },
       {},
       {}},
      {"machine uninstall entries are never looked for in a profile hive",
       true,
       true,
       [](Hive& h) {
         h.registry.setString(h.at(uninstall), "UninstallString", quoted(velmorantExe));
         h.registry.setString(h.at(uninstall32), "DisplayName", "x");
       },
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hive hive(c.profile);
    c.setUp(hive);
    const auto before = hive.machine.snapshot();
    const auto result = program::registrations(layoutWithImages(c.unified), hive.ref(), c.profile);
    std::vector<std::string> reported;
    for (const auto& failure : result.children()) reported.push_back(failure.text());
    EXPECT_EQ(reported, c.reported);
    std::vector<std::string> expected;
    for (const auto& key : c.gone.keys) {
      for (auto& line : keyLines(before, hive.at(key))) expected.push_back(line);
    }
    for (const auto& [key, name] : c.gone.values) {
      for (auto& line : valueLines(before, hive.at(key), name)) expected.push_back(line);
    }
    expectRemovedExactly(before, hive.machine.snapshot(), expected);
    EXPECT_EQ(hive.registry.openKeys(), c.profile ? 1u : 0u) << "keys left open";
  }
}

TEST(Registrations, RegistryFailuresKeepTheirCodeAndEveryOtherItemIsStillHandled) {
  Hive hive(false);
  hive.registry.setString(hive.at(run), "VelmorantRemoteStatus", quoted(velmorantExe));
  hive.registry.setString(hive.at(handlerCommand), "", quoted(velmorantExe));
  hive.registry.setString(hive.at(uninstall), "UninstallString", quoted(velmorantExe));
  hive.machine.fail("RegOpenKeyExW", platform::errorAccessDenied, sim::When::always(),
                    hive.at(run));
  hive.machine.fail("RegQueryValueExW", platform::errorPathNotFound, sim::When::always(),
                    hive.at(handlerCommand) + "\\");
  const auto before = hive.machine.snapshot();

  const auto result = program::registrations(layoutWithImages(), hive.ref(), false);

  ASSERT_EQ(result.children().size(), 2u) << result.text();
  // Each names what it concerns and keeps its code.
  EXPECT_THAT(result.children()[0].text(),
              testing::StartsWith("Registrierungsschlüssel "
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Run: "));
  EXPECT_TRUE(base::hasWindowsCode(result.children()[0], platform::errorAccessDenied));
  // Path-not-found is a failure, never taken for absent.
  EXPECT_TRUE(base::hasWindowsCode(result.children()[1], platform::errorPathNotFound));
  expectRemovedExactly(before, hive.machine.snapshot(), keyLines(before, hive.at(uninstall)));
}

TEST(EraseTree, StopsAtTheFirstFailingSubkeyAndKeepsWhatIsLeft) {
  Hive hive(false);
  const std::string top = hive.at("\\SOFTWARE\\Tree");
  for (const char* sub : {"\\a\\a1", "\\a\\a2", "\\b"}) hive.registry.createKey(top + sub);
  hive.machine.fail("NtDeleteKey", platform::errorAccessDenied, sim::When::always(),
                    top + "\\a\\a2");
  const auto before = hive.machine.snapshot();

  const auto failed = program::eraseTree(platform::hkeyLocalMachine, "SOFTWARE\\Tree");

  EXPECT_TRUE(base::hasWindowsCode(failed, platform::errorAccessDenied)) << failed.text();
  expectRemovedExactly(before, hive.machine.snapshot(), {"key " + top + "\\a\\a1"});
  EXPECT_EQ(hive.registry.openKeys(), 0u);
}

TEST(EraseTree, ErasesATreeTwoHundredLevelsDeepWithoutRecursing) {
  Hive hive(false);
  std::string path = "SOFTWARE\\Deep";
  for (int level = 0; level < 200; ++level) path += "\\k" + std::to_string(level);
  ASSERT_TRUE(hive.registry.setString("HKLM\\" + path, "v", "x"));

  EXPECT_TRUE(program::eraseTree(platform::hkeyLocalMachine, "SOFTWARE\\Deep").ok());
  EXPECT_FALSE(hive.registry.keyExists("HKLM\\SOFTWARE\\Deep"));
  EXPECT_TRUE(program::eraseTree(platform::hkeyLocalMachine, "SOFTWARE\\Deep").ok())
      << "absent counts as erased";
  EXPECT_EQ(hive.registry.openKeys(), 0u);
}

TEST(EraseTree, AKeySwappedForALinkAfterItWasExaminedIsNotDeletedByName) {
  Hive hive(true);
  const std::string leaf = hive.at(handler) + "\\shell";
  ASSERT_TRUE(hive.registry.createKey(leaf));
  ASSERT_TRUE(hive.registry.setString("HKLM\\SOFTWARE\\Victim", "Keep", "1"));
  // Once the leaf was examined and listed, just before its deletion, the user replaces it by a
  // link of the same name.
  hive.machine.at(
      "NtDeleteKey",
      [&] {
        EXPECT_TRUE(hive.registry.deleteKey(leaf));
        EXPECT_TRUE(hive.registry.createLink(leaf, "HKLM\\SOFTWARE\\Victim"));
      },
      sim::When::once(), leaf);

  const auto failed = program::eraseTree(hive.ref(), "Software\\Classes\\ostrelremote");

  EXPECT_TRUE(base::hasWindowsCode(failed, 1018)) << "the examined key is gone: " << failed.text();
  EXPECT_TRUE(hive.registry.value("HKLM\\SOFTWARE\\Victim", "Keep").has_value());
  EXPECT_TRUE(hive.registry.isLink(leaf));
  EXPECT_EQ(hive.registry.openKeys(), 1u) << "only the test's own profile key";
}

TEST(EraseTree, ALinkPlantedInTheTreeIsReportedAndNeitherItNorItsTargetIsTouched) {
  Hive hive(true);
  hive.registry.setString(hive.at(handlerCommand), "", quoted(velmorantExe));
  // A lone key with a value: what a deletion that followed the link would take.
  ASSERT_TRUE(hive.registry.setString("HKLM\\SOFTWARE\\Victim", "Keep", "1"));
  ASSERT_TRUE(hive.registry.createLink(hive.at(handler) + "\\shell\\zz", "HKLM\\SOFTWARE\\Victim"));
  // The handler key itself replaced by a link: never entered either.
  ASSERT_TRUE(hive.registry.createLink(hive.at(technicianHandler), "HKLM\\SOFTWARE\\Victim"));
  const auto before = hive.machine.snapshot();

  const auto result = program::registrations(layoutWithImages(true), hive.ref(), true);

  std::vector<std::string> reported;
  for (const auto& failure : result.children()) reported.push_back(failure.text());
  // The handler was proven and renamed to its marker name, which registers nothing; the erase
  // of the renamed tree stops at the link. The technician's handler key, itself a link, is never
  // entered.
  EXPECT_THAT(reported,
              testing::ElementsAre(
                  testing::MatchesRegex("Registrierungsverknüpfung wird nicht verfolgt und bleibt "
                                        "erhalten: Software.Classes.ostrelremote.Velmorant-"
                                        "Entfernung-[0-9a-f]{32}.shell.zz"),
                  "Registrierungsverknüpfung wird nicht verfolgt und bleibt erhalten: "
                  "Software\\Classes\\ostreltech"));
  EXPECT_TRUE(result.stayed.empty()) << "once renamed, the handler needs no proof";
  const auto after = hive.machine.snapshot();
  EXPECT_FALSE(hive.registry.keyExists(hive.at(handler)));
  const auto classes = hive.registry.subkeys(hive.at("\\Software\\Classes"));
  ASSERT_TRUE(classes.has_value());
  ASSERT_EQ(classes->size(), 2u);
  const std::string marker = hive.at("\\Software\\Classes\\") + (*classes)[0];
  EXPECT_TRUE(hive.registry.isLink(marker + "\\shell\\zz"));
  EXPECT_FALSE(hive.registry.keyExists(marker + "\\shell\\open"));
  EXPECT_TRUE(hive.registry.isLink(hive.at(technicianHandler)));
  EXPECT_EQ(keyLines(after, "HKLM\\SOFTWARE\\Victim"), keyLines(before, "HKLM\\SOFTWARE\\Victim"));
}

TEST(RegisteredCommand, TheProgramIsTheFirstArgumentOfTheStoredText) {
  struct Stored {
    std::string data;
    std::optional<std::string> program;
  };
  const Stored cases[] = {
      {utf16(u"\"C:\\A b\\x.exe\" -a") + std::string(4, '\0'), "C:\\A b\\x.exe"},
      {utf16(u"C:\\x.exe\t/u") + std::string(1, '\0'), "C:\\x.exe"},
      {utf16(u"\"C:\\open b.exe"), "C:\\open b.exe"},
      {utf16(u" C:\\x.exe"), ""},
      {utf16(u"C:\\\xD800.exe"), "C:\\\xEF\xBF\xBD.exe"},
      {utf16(u"C:\\x.exe") + std::string(2, '\0') + utf16(u" y"), std::nullopt},
      {std::string(2, '\0'), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program::registeredProgram(program::registeredCommand(c.data)), c.program)
        << testing::PrintToString(c.data);
  }
  EXPECT_TRUE(
      program::registeredCommand(utf16(u"a") + std::string(2, '\0') + utf16(u"b")).innerNul);
}

}  // namespace
