// Cleaning the product's data folders: only what the name rules recognise goes, the folder goes
// once it is empty, and what is left of the shared folder is reported unless the policy backup
// is being kept for review.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "program/shared_data_windows.h"
#include "removal_fixture.h"

namespace {

using removal_fixture::linesOf;
using removal_fixture::Simulated;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* sharedFolder = "C:\\ProgramData\\Velmorant";
constexpr const char* profileFolder = "C:\\Users\\u1\\AppData\\Local\\Velmorant";

std::string in(const char* folder, const char* name) { return std::string(folder) + "\\" + name; }

std::vector<std::string> texts(const base::Error& error) {
  std::vector<std::string> lines;
  for (const auto& child : error.children()) lines.push_back(child.text());
  return lines;
}

TEST(CleanSharedData, RecognisedFilesAndTreesGoThenTheEmptiedFolder) {
  Simulated simulated;
  for (const char* name :
       {"enrollment.log", "Monitor.JSON", "tray.json.previous", "enrollment-0123456789ABCDEF.claim",
        "installation.id", "monitor-update.log", "monitoring.log.tmp", "Velmorant-Status.exe",
        "remote-repair-17.json", "knowledge-completion-outbox.json", "review-state.json"}) {
    ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, name), "x"));
  }
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "Updates\\4.2.1\\apply-update.ps1"), "u"));
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "update-policy\\backup.json"), "{}"));

  const auto error = program::cleanSharedData(sharedFolder, {.shared = true, .keepPolicy = false});

  EXPECT_FALSE(error.failed()) << error.text();
  EXPECT_FALSE(simulated.files.exists(sharedFolder));
  EXPECT_TRUE(simulated.files.exists("C:\\ProgramData"));
}

TEST(CleanSharedData, UnrecognisedEntriesStayAndAreReportedInTheSharedFolder) {
  Simulated simulated;
  const std::vector<const char*> staying = {"notes.txt",           "enrollment-12ab.claim",
                                            "monitor.json.bak",    "installation.id.old",
                                            "remote-repair-.json", "tray.json.tmp.previous"};
  for (const char* name : staying)
    ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, name), "x"));
  // Folders are never matched against the file patterns.
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "monitor.json\\inhalt"), "x"));
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "enrollment.log"), "x"));
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanSharedData(sharedFolder, {.shared = true, .keepPolicy = false});

  EXPECT_THAT(texts(error),
              ElementsAre("Verbleibende nicht zugeordnete Dateien: C:\\ProgramData\\Velmorant"));
  const auto changes = sim::diff(before, simulated.machine.snapshot());
  EXPECT_THAT(changes.added, IsEmpty());
  EXPECT_EQ(changes.removed, linesOf(before, {"file C:\\ProgramData\\Velmorant\\enrollment.log"}));
}

TEST(CleanSharedData, KeptPolicyBackupStaysWithoutAMessage) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "update-policy\\backup.json"), "{}"));
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "updates\\4.2.1\\apply-update.ps1"), "u"));
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "monitor.json"), "{}"));
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanSharedData(sharedFolder, {.shared = true, .keepPolicy = true});

  EXPECT_FALSE(error.failed()) << error.text();
  const auto changes = sim::diff(before, simulated.machine.snapshot());
  EXPECT_THAT(changes.added, IsEmpty());
  EXPECT_EQ(changes.removed, linesOf(before, {"folder C:\\ProgramData\\Velmorant\\updates",
                                              "folder C:\\ProgramData\\Velmorant\\updates\\4.2.1",
                                              "file C:\\ProgramData\\Velmorant\\updates\\4.2.1\\"
                                              "apply-update.ps1",
                                              "file C:\\ProgramData\\Velmorant\\monitor.json"}));
}

TEST(CleanSharedData, ProfileFolderKnowsOnlyTheEnrollmentNamesAndStaysSilently) {
  Simulated simulated;
  for (const char* name : {"installation.id", "monitor.json", "enrollment.log"}) {
    ASSERT_TRUE(simulated.files.writeFile(in(profileFolder, name), "x"));
  }
  ASSERT_TRUE(simulated.files.writeFile(in(profileFolder, "updates\\a.ps1"), "u"));
  const auto before = simulated.machine.snapshot();

  const auto error =
      program::cleanSharedData(profileFolder, {.shared = false, .keepPolicy = false});

  EXPECT_FALSE(error.failed()) << error.text();
  EXPECT_EQ(sim::diff(before, simulated.machine.snapshot()).removed,
            linesOf(before, {"file C:\\Users\\u1\\AppData\\Local\\Velmorant\\enrollment.log"}));
}

TEST(CleanSharedData, MissingFolderOrParentIsClean) {
  for (const char* dir : {sharedFolder, "C:\\Fehlt\\Velmorant"}) {
    Simulated simulated;
    ASSERT_TRUE(simulated.files.createFolder("C:\\ProgramData"));
    const auto before = simulated.machine.snapshot();
    const auto error = program::cleanSharedData(dir, {.shared = true, .keepPolicy = false});
    EXPECT_FALSE(error.failed()) << dir << ": " << error.text();
    EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
  }
}

TEST(CleanSharedData, RedirectedFolderIsRefusedAndItsTargetSpared) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u1\\Documents\\monitor.json", "mine"));
  ASSERT_TRUE(simulated.files.createFolder("C:\\ProgramData"));
  ASSERT_TRUE(simulated.files.createJunction(sharedFolder, "C:\\Users\\u1\\Documents"));
  const auto before = simulated.machine.snapshot();

  const auto error = program::cleanSharedData(sharedFolder, {.shared = true, .keepPolicy = false});

  EXPECT_EQ(error.text(), "umgeleiteter Ordner: C:\\ProgramData\\Velmorant");
  EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
}

TEST(CleanSharedData, EveryFailedDeletionIsCollectedAndTheRestStillGoes) {
  Simulated simulated;
  for (const char* name : {"monitor.log", "tray.json", "installation.id"}) {
    ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, name), "x"));
  }
  simulated.machine.fail("NtSetInformationFile", 32, sim::When::always(),
                         in(sharedFolder, "monitor.log"));
  simulated.machine.fail("NtSetInformationFile", 5, sim::When::always(),
                         in(sharedFolder, "installation.id"));

  const auto error = program::cleanSharedData(sharedFolder, {.shared = true, .keepPolicy = false});

  // In listing order: installation.id before monitor.log.
  ASSERT_EQ(error.children().size(), 3u) << error.text();
  EXPECT_TRUE(base::hasWindowsCode(error.children()[0], 5));
  EXPECT_TRUE(base::hasWindowsCode(error.children()[1], 32));
  EXPECT_EQ(error.children()[2].text(),
            "Verbleibende nicht zugeordnete Dateien: C:\\ProgramData\\Velmorant");
  EXPECT_FALSE(simulated.files.exists(in(sharedFolder, "tray.json")));
}

TEST(CleanSharedData, SecondListingFailureComesFirst) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "monitor.log"), "x"));
  ASSERT_TRUE(simulated.files.writeFile(in(sharedFolder, "tray.json"), "x"));
  simulated.machine.fail("NtSetInformationFile", 32, sim::When::always(),
                         in(sharedFolder, "monitor.log"));
  // Once the last deletion is under way, the folder can no longer be listed a second time.
  simulated.machine.at(
      "NtSetInformationFile",
      [&] { simulated.machine.fail("NtQueryDirectoryFile", 5, sim::When::always(), sharedFolder); },
      sim::When::once(), in(sharedFolder, "tray.json"));

  const auto error = program::cleanSharedData(sharedFolder, {.shared = true, .keepPolicy = false});

  ASSERT_EQ(error.children().size(), 2u) << error.text();
  EXPECT_TRUE(base::hasWindowsCode(error.children()[0], 5));
  EXPECT_TRUE(base::hasWindowsCode(error.children()[1], 32));
  EXPECT_TRUE(simulated.files.exists(sharedFolder));
}

}  // namespace
