// The quick-support program's data in a profile: claims are recognised by name and content,
// logs and settings by name, and the folders go only once they are empty.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "program/quick_support_cleanup_windows.h"
#include "removal_fixture.h"

namespace {

using removal_fixture::linesOf;
using removal_fixture::linesUnder;
using removal_fixture::Simulated;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* profile = "C:\\Users\\u1";
constexpr const char* localData = "C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid";
constexpr const char* claims = "C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid\\claims";
constexpr const char* roamingData = "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid";
constexpr const char* logs = "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\log";
constexpr const char* config = "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\config";
const std::string claimValue = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string in(const char* folder, std::string_view name) {
  return std::string(folder) + "\\" + std::string(name);
}

std::vector<std::string> texts(const base::Error& error) {
  std::vector<std::string> lines;
  for (const auto& child : error.children()) lines.push_back(child.text());
  return lines;
}

TEST(CleanQuickSupport, ProfileWithoutQuickSupportDataIsClean) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.createFolder("C:\\Users\\u1\\AppData\\Roaming"));
  const auto before = simulated.machine.snapshot();
  for (const char* dir : {profile, "C:\\Users\\fehlt"}) {
    const auto error = program::cleanQuickSupport(dir);
    EXPECT_FALSE(error.failed()) << dir << ": " << error.text();
  }
  EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
}

TEST(CleanQuickSupport, RecognisedDataGoesWithTheEmptiedFolders) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile(in(claims, claimValue), " " + claimValue + "\r\n"));
  for (const char* name :
       {"Velmorant-Zadazirorid.log", "velmorant-zadazirorid-windows-x64-1.4.2.log",
        "Velmorant-Zadazirorid (3).log", "Velmorant-Zadazirorid_r2024.05-beta.log"}) {
    ASSERT_TRUE(simulated.files.writeFile(in(logs, name), "log"));
  }
  for (auto name : program::configNames) {
    if (name == "Velmorant Zadazirorid_local.toml") name = "VELMORANT ZADAZIRORID_LOCAL.TOML";
    ASSERT_TRUE(simulated.files.writeFile(in(config, name), "toml"));
  }
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanQuickSupport(profile);

  EXPECT_FALSE(error.failed()) << error.text();
  const auto after = simulated.machine.snapshot();
  EXPECT_THAT(linesUnder(after, localData), IsEmpty());
  EXPECT_THAT(linesUnder(after, roamingData), IsEmpty());
  EXPECT_TRUE(simulated.files.exists("C:\\Users\\u1\\AppData\\Local"));
  EXPECT_THAT(sim::diff(before, after).added, IsEmpty());
}

TEST(CleanQuickSupport, UnrecognisedNamesStayWithoutAMessageAndKeepTheirFolders) {
  Simulated simulated;
  std::string upper = claimValue;
  upper[0] = 'A';
  upper[63] = 'F';
  ASSERT_TRUE(simulated.files.writeFile(in(claims, upper), upper));
  ASSERT_TRUE(simulated.files.writeFile(in(claims, claimValue + ".txt"), claimValue));
  ASSERT_TRUE(simulated.files.writeFile(in(logs, "Velmorant-Zadazirorid.log.old"), "old"));
  ASSERT_TRUE(simulated.files.writeFile(in(logs, "Velmorant-Zadazirorid-Windows-x64-.log"), "v"));
  ASSERT_TRUE(simulated.files.writeFile(in(config, "Velmorant Zadazirorid3.toml"), "t"));
  ASSERT_TRUE(simulated.files.writeFile(in(config, "Velmorant Zadazirorid.toml\\x"), "folder"));
  ASSERT_TRUE(simulated.files.writeFile(in(logs, "Velmorant-Zadazirorid.log"), "goes"));
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanQuickSupport(profile);

  EXPECT_FALSE(error.failed()) << error.text();
  const auto changes = sim::diff(before, simulated.machine.snapshot());
  EXPECT_THAT(changes.added, IsEmpty());
  EXPECT_EQ(changes.removed, linesOf(before, {"file " + in(logs, "Velmorant-Zadazirorid.log")}));
}

TEST(CleanQuickSupport, ClaimWithForeignContentStaysAndIsReported) {
  for (const std::string& content :
       {std::string("hallo"), std::string(), claimValue + "0", std::string(65537, 'a')}) {
    Simulated simulated;
    ASSERT_TRUE(simulated.files.writeFile(in(claims, claimValue), content));
    const auto before = simulated.machine.snapshot();

    const auto error = program::cleanQuickSupport(profile);

    EXPECT_THAT(texts(error),
                ElementsAre(std::string("Unklare Zadazirorid-Zuordnung in ") + claims))
        << content.size();
    EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty()) << content.size();
  }
}

TEST(CleanQuickSupport, ClaimThatIsALinkIsReportedAndItsTargetSpared) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u1\\Documents\\claim.txt", claimValue));
  ASSERT_TRUE(simulated.files.createSymbolicLink(in(claims, claimValue),
                                                 "C:\\Users\\u1\\Documents\\claim.txt", false));
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanQuickSupport(profile);

  EXPECT_THAT(texts(error), ElementsAre(std::string("Unklare Zadazirorid-Zuordnung in ") + claims));
  EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
}

// Another program swaps the claim, once its content has been read, for a file of its own under
// the same name: what goes is the claim that was read, wherever it was moved, and the file swapped
// in stays and is reported as still there.
TEST(CleanQuickSupport, AClaimSwappedAfterItsReadingIsNotWhatGoes) {
  Simulated simulated;
  const std::string claim = in(claims, claimValue);
  const std::string moved = "C:\\Users\\u1\\Documents\\beiseite.txt";
  ASSERT_TRUE(simulated.files.writeFile(claim, claimValue));
  ASSERT_TRUE(simulated.files.createFolder("C:\\Users\\u1\\Documents"));
  bool swapped = false;
  simulated.machine.at(
      "ReadFile",
      [&] {
        ASSERT_TRUE(simulated.files.rename(claim, moved));
        ASSERT_TRUE(simulated.files.writeFile(claim, "Nutzerdaten"));
        swapped = true;
      },
      sim::When::once(), claim);

  const auto error = program::cleanQuickSupport(profile);

  ASSERT_TRUE(swapped);
  EXPECT_THAT(texts(error), ElementsAre("noch vorhanden: " + claim));
  EXPECT_THAT(simulated.files.contents(claim), ::testing::Optional(std::string("Nutzerdaten")));
  EXPECT_FALSE(simulated.files.exists(moved)) << "the claim that was read went";
  EXPECT_TRUE(simulated.files.exists(claims));
}

TEST(CleanQuickSupport, RedirectedSubfolderIsReportedAndItsParentStays) {
  Simulated simulated;
  ASSERT_TRUE(
      simulated.files.writeFile("C:\\Users\\u1\\Documents\\Velmorant-Zadazirorid.log", "m"));
  ASSERT_TRUE(simulated.files.createFolder(roamingData));
  ASSERT_TRUE(simulated.files.createJunction(logs, "C:\\Users\\u1\\Documents"));
  ASSERT_TRUE(simulated.files.writeFile(in(config, "Velmorant Zadazirorid.toml"), "goes"));
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanQuickSupport(profile);

  EXPECT_THAT(texts(error), ElementsAre(std::string("umgeleiteter Ordner: ") + logs));
  const auto changes = sim::diff(before, simulated.machine.snapshot());
  EXPECT_THAT(changes.added, IsEmpty());
  EXPECT_EQ(changes.removed, linesOf(before, {"folder " + std::string(config),
                                              "file " + in(config, "Velmorant Zadazirorid.toml")}));
}

TEST(CleanQuickSupport, FailuresAreCollectedInFolderOrder) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile(in(claims, claimValue), "kein Wert"));
  ASSERT_TRUE(simulated.files.writeFile(in(logs, "Velmorant-Zadazirorid.log"), "in use"));
  ASSERT_TRUE(simulated.files.writeFile(in(config, "Velmorant Zadazirorid2.toml"), "t"));
  simulated.machine.fail("NtSetInformationFile", 32, sim::When::always(),
                         in(logs, "Velmorant-Zadazirorid.log"));

  const auto error = program::cleanQuickSupport(profile);

  ASSERT_EQ(error.children().size(), 2u) << error.text();
  EXPECT_EQ(error.children()[0].text(), std::string("Unklare Zadazirorid-Zuordnung in ") + claims);
  EXPECT_TRUE(base::hasWindowsCode(error.children()[1], 32));
  EXPECT_FALSE(simulated.files.exists(config));
  EXPECT_TRUE(simulated.files.exists(in(logs, "Velmorant-Zadazirorid.log")));
}

TEST(RemoveEmpty, RemovesOnlyAnEmptyPlainFolder) {
  struct Case {
    const char* name;
    std::function<bool(sim::FileSystemEditor&)> plant;
    bool gone;
    const char* message;
  };
  const char* dir = "C:\\Daten\\Leer";
  const std::vector<Case> cases = {
      {"empty folder", [&](auto& files) { return files.createFolder(dir); }, true, ""},
      {"folder with a file", [&](auto& files) { return files.writeFile(in(dir, "x.txt"), "x"); },
       false, ""},
      {"missing folder", [](auto& files) { return files.createFolder("C:\\Daten"); }, true, ""},
      {"missing parent", [](auto&) { return true; }, true, ""},
      {"file", [&](auto& files) { return files.writeFile(dir, "x"); }, false,
       "umgeleiteter oder unerwarteter Ordner: C:\\Daten\\Leer"},
      {"junction to an empty folder",
       [&](auto& files) {
         return files.createFolder("C:\\Anderswo") && files.createJunction(dir, "C:\\Anderswo");
       },
       false, "umgeleiteter oder unerwarteter Ordner: C:\\Daten\\Leer"},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    ASSERT_TRUE(c.plant(simulated.files)) << c.name;
    const auto before = simulated.machine.snapshot();

    const auto error = program::removeEmpty(dir);

    EXPECT_EQ(error.text(), c.message) << c.name;
    const auto changes = sim::diff(before, simulated.machine.snapshot());
    if (c.gone) {
      EXPECT_FALSE(simulated.files.exists(dir)) << c.name;
      EXPECT_THAT(changes.added, IsEmpty()) << c.name;
    } else {
      EXPECT_TRUE(changes.empty()) << c.name << "\n" << changes.text();
    }
  }
}

TEST(RemoveEmpty, OtherRemovalFailureIsReturned) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.createFolder("C:\\Daten\\Leer"));
  simulated.machine.fail("NtSetInformationFile", 5, sim::When::always(), "C:\\Daten\\Leer");

  const auto error = program::removeEmpty("C:\\Daten\\Leer");

  EXPECT_TRUE(base::hasWindowsCode(error, 5)) << error.text();
  EXPECT_TRUE(simulated.files.exists("C:\\Daten\\Leer"));
}

}  // namespace
