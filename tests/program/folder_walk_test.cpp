// The walk's held folders: the folders of earlier paths are found again without being opened,
// nothing it holds stays open at or below an entry that goes (whatever spelling led there), a
// name replaced after it was held is never followed, and the handles it holds stay within their
// bound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "platform/sim/machine.h"
#include "program/files_windows.h"
#include "program/removal_windows.h"
#include "removal_fixture.h"

namespace {

using removal_fixture::Simulated;
using ::testing::ElementsAre;

std::vector<std::string> namesOf(const platform::Listing& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  return names;
}

TEST(FolderWalk, FindsTheFoldersOfEarlierPathsAgainWithoutOpeningThem) {
  Simulated simulated;
  const std::string roaming = "C:\\Users\\u1\\AppData\\Roaming";
  const std::string local = "C:\\Users\\u1\\AppData\\Local";
  ASSERT_TRUE(simulated.files.writeFile(roaming + "\\r.txt", "r"));
  ASSERT_TRUE(simulated.files.writeFile(local + "\\l.txt", "l"));
  ASSERT_TRUE(simulated.files.createFolder("C:\\Users\\u2\\Desktop"));
  ASSERT_TRUE(simulated.files.addVolume('D', sim::DriveType::fixed, 0xD0D0D0D0));
  ASSERT_TRUE(simulated.files.createFolder("D:\\Daten"));
  program::FolderWalk walk;

  ASSERT_TRUE(walk.open(roaming));
  ASSERT_TRUE(walk.open("C:\\Users\\u2\\Desktop"));
  const auto opens = [&] { return simulated.machine.calls("NtCreateFile"); };
  auto before = opens();
  ASSERT_TRUE(walk.open(roaming));
  EXPECT_EQ(opens() - before, 0u);
  before = opens();
  ASSERT_TRUE(walk.open(local));
  // Local alone, below the held AppData.
  EXPECT_EQ(opens() - before, 1u);
  EXPECT_THAT(namesOf(program::entries(walk, roaming)), ElementsAre("r.txt"));
  EXPECT_THAT(namesOf(program::entries(walk, local)), ElementsAre("l.txt"));
  // The volume root, Users, u1, AppData, Roaming, Local, u2, Desktop.
  EXPECT_EQ(simulated.files.openHandles(), 8u);

  // Another drive designator may name a folder of the same volume: what was held closes.
  ASSERT_TRUE(walk.open("D:\\Daten"));
  EXPECT_EQ(simulated.files.openHandles(), 2u);
}

// Without POSIX delete semantics a handle held below a deleted folder keeps that folder's name,
// and the folder above cannot go: every case fails with ERROR_DIR_NOT_EMPTY if anything of the
// walk's stays open below the tree.
TEST(FolderWalk, NothingItHoldsStaysOpenBelowAnEntryThatGoes) {
  struct Case {
    const char* name;
    const char* heldBelow;
    const char* tree;
    // Folders on the held path whose identity cannot be read.
    std::vector<std::string> unidentified;
  };
  const std::vector<Case> cases = {
      {"same spelling",
       "C:\\Users\\u1\\AppData\\Local\\Velmorant\\cache\\alt",
       "C:\\Users\\u1\\AppData\\Local\\Velmorant",
       {}},
      {"other letter case of the entry",
       "C:\\Users\\u1\\AppData\\Local\\VELMORANT\\cache",
       "C:\\Users\\u1\\AppData\\Local\\Velmorant",
       {}},
      {"other letter case above it",
       "C:\\USERS\\U1\\AppData\\Local\\Velmorant\\cache",
       "C:\\Users\\u1\\AppData\\Local\\Velmorant",
       {}},
      {"other letter case above it, folders without identity",
       "C:\\Users\\U1\\AppData\\Local\\Velmorant\\cache",
       "C:\\Users\\u1\\AppData\\Local\\Velmorant",
       {"C:\\Users\\U1", "C:\\Users\\U1\\AppData", "C:\\Users\\U1\\AppData\\Local"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Simulated simulated;
    simulated.files.setDeletionSemantics(sim::DeletionSemantics::legacy);
    ASSERT_TRUE(simulated.files.writeFile(
        "C:\\Users\\u1\\AppData\\Local\\Velmorant\\cache\\alt\\data.bin", "d"));
    ASSERT_TRUE(simulated.files.createFolder("C:\\ProgramData\\Velmorant"));
    for (const auto& folder : c.unidentified) {
      simulated.machine.fail("GetFileInformationByHandle", 5, sim::When::always(), folder);
    }
    program::FolderWalk walk;
    ASSERT_TRUE(walk.open(c.heldBelow));
    ASSERT_TRUE(walk.open("C:\\ProgramData\\Velmorant"));

    const auto error = program::removeTree(walk, c.tree);

    EXPECT_FALSE(error.failed()) << error.text();
    EXPECT_FALSE(simulated.files.exists(c.tree));
    EXPECT_TRUE(simulated.files.exists("C:\\ProgramData\\Velmorant"));
  }
}

TEST(FolderWalk, ANameReplacedAfterItWasHeldIsNeverFollowed) {
  Simulated simulated;
  const std::string appData = "C:\\Users\\u1\\AppData";
  const std::string moved = "C:\\Users\\u1\\Verschoben";
  ASSERT_TRUE(simulated.files.writeFile(appData + "\\Local\\Velmorant\\eigen.log", "e"));
  ASSERT_TRUE(simulated.files.writeFile("C:\\Fremd\\Local\\Velmorant\\fremd.log", "f"));
  ASSERT_TRUE(simulated.files.createFolder("C:\\ProgramData"));
  program::FolderWalk walk;
  ASSERT_TRUE(walk.open(appData + "\\Local"));
  ASSERT_TRUE(walk.open("C:\\ProgramData"));
  // The held folder moves away and a junction to another folder takes its name.
  ASSERT_TRUE(simulated.files.rename(appData, moved));
  ASSERT_TRUE(simulated.files.createJunction(appData, "C:\\Fremd"));

  // Below the name, the held folder is reached, wherever it is now.
  EXPECT_THAT(namesOf(program::entries(walk, appData + "\\Local\\Velmorant")),
              ElementsAre("eigen.log"));
  EXPECT_FALSE(program::removeFile(walk, appData + "\\Local\\Velmorant\\fremd.log").failed());
  EXPECT_EQ(simulated.files.contents("C:\\Fremd\\Local\\Velmorant\\fremd.log"), "f");

  // Walked under its new name, the folder is held once more: the old name is walked again and its
  // junction refused.
  EXPECT_THAT(namesOf(program::entries(walk, moved + "\\Local\\Velmorant")),
              ElementsAre("eigen.log"));
  const auto refused = walk.open(appData + "\\Local");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "umgeleiteter Ordner: " + appData + "\\Local");
}

TEST(FolderWalk, HoldsNoMoreFoldersThanItsBound) {
  Simulated simulated;
  constexpr int profiles = 12;
  for (int i = 0; i < profiles; ++i) {
    ASSERT_TRUE(simulated.files.writeFile(
        "C:\\Users\\p" + std::to_string(i) + "\\AppData\\Local\\p" + std::to_string(i), "x"));
  }
  // The volume root, Users, a profile, AppData and Local: one path fits, and one folder more.
  program::FolderWalk walk(6);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < profiles; ++i) {
      const std::string local = "C:\\Users\\p" + std::to_string(i) + "\\AppData\\Local";
      EXPECT_THAT(namesOf(program::entries(walk, local)), ElementsAre("p" + std::to_string(i)));
      EXPECT_LE(simulated.files.openHandles(), 6u) << local;
    }
  }
}

}  // namespace
