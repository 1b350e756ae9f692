// The removal pass over a layout: every step runs whatever the earlier ones returned, failures
// arrive in step order, the unified service's installation folders wait for a clean pass, a kept
// policy backup stays, and a repeated pass after success changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "program/layout.h"
#include "program/remove_files_windows.h"
#include "removal_fixture.h"

namespace {

using removal_fixture::linesUnder;
using removal_fixture::Simulated;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* install = "C:\\Program Files\\Velmorant";
constexpr const char* shortcut = "C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk";
constexpr const char* roamingTree = "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev";
constexpr const char* localDir = "C:\\Users\\u1\\AppData\\Local\\Velmorant";
constexpr const char* sharedDir = "C:\\ProgramData\\Velmorant";

program::Layout layoutOfOneProfile() {
  program::Layout layout;
  layout.programRoots = {"C:\\Program Files"};
  layout.programData = "C:\\ProgramData";
  layout.profiles = {"C:\\Users\\u1"};
  layout.links = {shortcut};
  layout.trees = {roamingTree};
  layout.localDirs = {localDir};
  layout.installDirs = {install};
  return layout;
}

void installOneProfile(sim::FileSystemEditor& files) {
  ASSERT_TRUE(files.writeFile(std::string(install) + "\\Velmorant.exe", "MZ"));
  ASSERT_TRUE(files.writeFile(shortcut, "L"));
  ASSERT_TRUE(files.writeFile(std::string(roamingTree) + "\\settings.json", "{}"));
  ASSERT_TRUE(files.writeFile(std::string(localDir) + "\\enrollment.log", "e"));
  ASSERT_TRUE(files.writeFile(std::string(sharedDir) + "\\monitor.json", "{}"));
  ASSERT_TRUE(files.writeFile(
      "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\log\\Velmorant-Zadazirorid.log",
      "l"));
}

std::vector<std::string> texts(const base::Error& error) {
  std::vector<std::string> lines;
  for (const auto& child : error.children()) lines.push_back(child.text());
  return lines;
}

TEST(RemoveFiles, EmptyLayoutOverMissingFoldersTouchesNothing) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u1\\Documents\\Brief.txt", "b"));
  program::Layout layout;
  layout.programData = "C:\\ProgramData";
  const auto before = simulated.machine.snapshot();

  const auto error = program::removeFiles(layout, {});

  EXPECT_FALSE(error.failed()) << error.text();
  EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
}

TEST(RemoveFiles, RemovesEveryPlannedItemAndASecondPassFindsNothingToDo) {
  Simulated simulated;
  installOneProfile(simulated.files);
  ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u1\\Documents\\Brief.txt", "b"));
  const auto layout = layoutOfOneProfile();
  const auto canary = linesUnder(simulated.machine.snapshot(), "C:\\Users\\u1\\Documents");

  const auto first = program::removeFiles(layout, {});

  EXPECT_FALSE(first.failed()) << first.text();
  for (const char* gone : {install, shortcut, roamingTree, localDir, sharedDir,
                           "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid"}) {
    EXPECT_FALSE(simulated.files.exists(gone)) << gone;
  }
  const auto afterFirst = simulated.machine.snapshot();
  EXPECT_EQ(linesUnder(afterFirst, "C:\\Users\\u1\\Documents"), canary);

  const auto second = program::removeFiles(layout, {});

  EXPECT_FALSE(second.failed()) << second.text();
  EXPECT_TRUE(sim::diff(afterFirst, simulated.machine.snapshot()).empty());
}

TEST(RemoveFiles, EveryStepRunsAndFailuresArriveInStepOrder) {
  for (const bool unified : {false, true}) {
    Simulated simulated;
    installOneProfile(simulated.files);
    // One failure per step: a folder where the shortcut should be, a redirected tree parent, an
    // unclear claim, a redirected profile data folder, an unknown file in the shared folder.
    ASSERT_TRUE(simulated.files.remove(shortcut));
    ASSERT_TRUE(simulated.files.createFolder(shortcut));
    ASSERT_TRUE(simulated.files.writeFile("C:\\Elsewhere\\keep.txt", "k"));
    auto layout = layoutOfOneProfile();
    layout.unified = unified;
    layout.trees.push_back("C:\\Users\\u1\\Verweis\\Velmorant-Techniker");
    ASSERT_TRUE(simulated.files.createJunction("C:\\Users\\u1\\Verweis", "C:\\Elsewhere"));
    const std::string claims = "C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid\\claims";
    ASSERT_TRUE(simulated.files.writeFile(claims + "\\" + std::string(64, 'a'), "kein Wert"));
    layout.localDirs.push_back("C:\\Users\\u1\\Verweis\\Velmorant");
    ASSERT_TRUE(simulated.files.writeFile(std::string(sharedDir) + "\\notes.txt", "n"));

    const auto error = program::removeFiles(layout, {});

    EXPECT_THAT(texts(error),
                ElementsAre(std::string("unerwarteter Ordner statt Datei: ") + shortcut,
                            "umgeleiteter Ordner: C:\\Users\\u1\\Verweis",
                            "Unklare Zadazirorid-Zuordnung in " + claims,
                            "umgeleiteter Ordner: C:\\Users\\u1\\Verweis\\Velmorant",
                            std::string("Verbleibende nicht zugeordnete Dateien: ") + sharedDir))
        << "unified " << unified;
    // The steps after each failure still ran.
    EXPECT_FALSE(simulated.files.exists(roamingTree));
    EXPECT_FALSE(simulated.files.exists(localDir));
    EXPECT_FALSE(simulated.files.exists(std::string(sharedDir) + "\\monitor.json"));
    EXPECT_FALSE(simulated.files.exists("C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid"));
    EXPECT_TRUE(simulated.files.exists("C:\\Elsewhere\\keep.txt"));
    // The unified service's installation folder waits for a pass without failures.
    EXPECT_EQ(simulated.files.exists(install), unified) << "unified " << unified;
  }
}

TEST(RemoveFiles, UnifiedInstallationGoesInThePassAfterTheLastFailureCleared) {
  Simulated simulated;
  installOneProfile(simulated.files);
  auto layout = layoutOfOneProfile();
  layout.unified = true;
  const auto hold = simulated.files.holdOpen(shortcut, false);
  ASSERT_TRUE(hold);
  const auto before = simulated.machine.snapshot();

  const auto first = program::removeFiles(layout, {});

  ASSERT_EQ(first.children().size(), 1u) << first.text();
  EXPECT_TRUE(base::hasWindowsCode(first, 32));
  EXPECT_TRUE(simulated.files.exists(shortcut));
  EXPECT_EQ(linesUnder(simulated.machine.snapshot(), install), linesUnder(before, install));

  ASSERT_TRUE(simulated.files.release(*hold));
  const auto second = program::removeFiles(layout, {});

  EXPECT_FALSE(second.failed()) << second.text();
  EXPECT_FALSE(simulated.files.exists(shortcut));
  EXPECT_FALSE(simulated.files.exists(install));
}

TEST(RemoveFiles, KeptPolicyBackupStaysInTheSharedFolderWithoutAMessage) {
  Simulated simulated;
  installOneProfile(simulated.files);
  const std::string backup = std::string(sharedDir) + "\\update-policy\\backup.json";
  ASSERT_TRUE(simulated.files.writeFile(backup, "{}"));

  program::FileRemoval keepingPolicy;
  keepingPolicy.keepPolicy = true;
  const auto kept = program::removeFiles(layoutOfOneProfile(), keepingPolicy);

  EXPECT_FALSE(kept.failed()) << kept.text();
  EXPECT_THAT(simulated.files.list(sharedDir), ::testing::Optional(ElementsAre("update-policy")));
  EXPECT_TRUE(simulated.files.exists(backup));

  const auto restored = program::removeFiles(layoutOfOneProfile(), {});

  EXPECT_FALSE(restored.failed()) << restored.text();
  EXPECT_FALSE(simulated.files.exists(sharedDir));
}

TEST(RemoveFiles, AFolderSwappedForAJunctionBetweenTwoStepsIsNotFollowed) {
  for (const auto semantics :
       {sim::DeletionSemantics::posixIgnoringReadonly, sim::DeletionSemantics::legacy}) {
    Simulated simulated;
    simulated.files.setDeletionSemantics(semantics);
    const std::string desktop = "C:\\Users\\u1\\Desktop";
    const std::string moved = "C:\\Users\\u1\\Verschoben";
    const std::string first = "\\Velmorant Dizuza Davev.lnk";
    const std::string second = "\\Ostrel Dizuza Davev.lnk";
    ASSERT_TRUE(simulated.files.writeFile(desktop + first, "L"));
    ASSERT_TRUE(simulated.files.writeFile(desktop + second, "L"));
    ASSERT_TRUE(simulated.files.writeFile("C:\\Geheim" + second, "fremd"));
    // While the first shortcut goes, the folder it was found in moves away and a junction to
    // another folder takes its name.
    simulated.machine.at(
        "NtSetInformationFile",
        [&] {
          ASSERT_TRUE(simulated.files.rename(desktop, moved));
          ASSERT_TRUE(simulated.files.createJunction(desktop, "C:\\Geheim"));
        },
        sim::When::once(), desktop + first);
    program::Layout layout;
    layout.programData = "C:\\ProgramData";
    layout.links = {desktop + first, desktop + second};

    const auto error = program::removeFiles(layout, {});

    EXPECT_FALSE(error.failed()) << error.text();
    EXPECT_EQ(simulated.files.contents("C:\\Geheim" + second), "fremd")
        << "the name now leads elsewhere and was not followed";
    EXPECT_FALSE(simulated.files.exists(moved + first));
    EXPECT_FALSE(simulated.files.exists(moved + second))
        << "the second step continued from the folder that was verified";
    EXPECT_TRUE(simulated.files.exists(moved));
  }
}

TEST(RemoveFiles, FailuresOfSeveralProfilesArriveInStepOrderAndProfileOrderWithinIt) {
  Simulated simulated;
  program::Layout layout;
  layout.programData = "C:\\ProgramData";
  std::vector<std::string> expected;
  std::vector<std::string> claimFailures;
  for (const std::string profile : {"C:\\Users\\u1", "C:\\Users\\u2"}) {
    layout.profiles.push_back(profile);
    const std::string link =
        profile +
        "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Velmorant Dizuza Davev.lnk";
    ASSERT_TRUE(simulated.files.createFolder(link));
    layout.links.push_back(link);
    expected.push_back("unerwarteter Ordner statt Datei: " + link);
    const std::string claims = profile + "\\AppData\\Local\\Velmorant Zadazirorid\\claims";
    ASSERT_TRUE(simulated.files.writeFile(claims + "\\" + std::string(64, 'b'), "kein Wert"));
    claimFailures.push_back("Unklare Zadazirorid-Zuordnung in " + claims);
  }
  expected.insert(expected.end(), claimFailures.begin(), claimFailures.end());

  const auto error = program::removeFiles(layout, {});

  EXPECT_EQ(texts(error), expected);
}

TEST(RemoveFiles, AProfileFolderSwappedForAJunctionBetweenStepsIsNotFollowed) {
  for (const auto semantics :
       {sim::DeletionSemantics::posixIgnoringReadonly, sim::DeletionSemantics::legacy}) {
    Simulated simulated;
    simulated.files.setDeletionSemantics(semantics);
    const std::string programs = "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::string link = "\\Velmorant Dizuza Davev.lnk";
    const std::string appData = "C:\\Users\\u1\\AppData";
    const std::string moved = "C:\\Users\\u1\\Verschoben";
    const std::string enrollment = "\\Local\\Velmorant\\enrollment.log";
    ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u1" + programs + link, "L"));
    ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u2" + programs + link, "L"));
    ASSERT_TRUE(simulated.files.writeFile(appData + enrollment, "e"));
    ASSERT_TRUE(simulated.files.writeFile("C:\\Geheim" + enrollment, "fremd"));
    // Once the first profile's step is done, its AppData moves away and a junction to another
    // folder takes its name; the data folder's step comes to that profile later.
    simulated.machine.at(
        "NtSetInformationFile",
        [&] {
          ASSERT_TRUE(simulated.files.rename(appData, moved));
          ASSERT_TRUE(simulated.files.createJunction(appData, "C:\\Geheim"));
        },
        sim::When::once(), "C:\\Users\\u2" + programs + link);
    program::Layout layout;
    layout.programData = "C:\\ProgramData";
    layout.profiles = {"C:\\Users\\u1", "C:\\Users\\u2"};
    layout.links = {"C:\\Users\\u1" + programs + link, "C:\\Users\\u2" + programs + link};
    layout.localDirs = {appData + "\\Local\\Velmorant"};

    const auto error = program::removeFiles(layout, {});

    EXPECT_FALSE(error.failed()) << error.text();
    EXPECT_EQ(simulated.files.contents("C:\\Geheim" + enrollment), "fremd")
        << "the name now leads elsewhere and was not followed";
    EXPECT_FALSE(simulated.files.exists(moved + enrollment))
        << "the later step continued from the folder that was verified";
    EXPECT_FALSE(simulated.files.exists("C:\\Users\\u2" + programs + link));
  }
}

}  // namespace
