// Deletion on the simulated machine where the conformance suite cannot show it on both backends:
// the image of a running program, read-only files and entries held with delete sharing on each
// Windows version's semantics, faults part-way through a tree, and folders swapped for junctions
// while the walk is under way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/sim/machine.h"
#include "program/tree_removal_windows.h"
#include "support/walked.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

struct Simulated {
  explicit Simulated(
      sim::DeletionSemantics semantics = sim::DeletionSemantics::posixIgnoringReadonly) {
    files.setDeletionSemantics(semantics);
  }
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  sim::FileSystemEditor files = machine.fileSystem();
};

constexpr sim::DeletionSemantics allSemantics[] = {sim::DeletionSemantics::posixIgnoringReadonly,
                                                   sim::DeletionSemantics::posix,
                                                   sim::DeletionSemantics::legacy};

std::string nameOf(sim::DeletionSemantics semantics) {
  switch (semantics) {
    case sim::DeletionSemantics::posixIgnoringReadonly:
      return "newest";
    case sim::DeletionSemantics::posix:
      return "posix";
    case sim::DeletionSemantics::legacy:
      return "legacy";
  }
  return "?";
}

class OnEverySemantics : public testing::TestWithParam<sim::DeletionSemantics> {};

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error.failed() ? 0xFFFFFFFFu : 0u);
}

// The folder at `path`, reached through the program's walk and held by it.
support::HeldFolder folder(const std::string& path) {
  support::HeldFolder held;
  auto error = held.open(path);
  EXPECT_FALSE(error.failed()) << error.text();
  return held;
}

base::Error removeChild(const support::HeldFolder& parent, std::string_view name) {
  auto opened = platform::openForRemoval(*parent, name);
  if (!opened) return opened.error();
  return program::deleteEntry(*opened);
}

base::Error removeTree(const support::HeldFolder& parent, std::string_view name,
                       std::string_view path = "C:\\T\\Tree") {
  auto opened = platform::openForRemoval(*parent, name);
  if (!opened) return base::isFileNotFound(opened.error()) ? base::Error() : opened.error();
  return program::removeOpened(std::move(*opened), path);
}

TEST_P(OnEverySemantics, TheImageOfARunningProgramIsRefusedUntilItEnds) {
  Simulated sim(GetParam());
  const std::string image = "C:\\Program Files\\Velmorant\\Velmorant.exe";
  sim.machine.registerProgram(image, [](const auto&) {
    platform::sleepFor(60s);
    return 0;
  });
  ASSERT_TRUE(sim.files.writeFile(image, "MZ"));
  auto started = sim.machine.startProcess({.imagePath = image});
  ASSERT_TRUE(started.ok()) << started.error().text();
  auto parent = folder("C:\\Program Files\\Velmorant");

  EXPECT_EQ(codeOf(removeChild(parent, "Velmorant.exe")), platform::errorAccessDenied);
  EXPECT_EQ(codeOf(removeTree(folder("C:\\Program Files"), "Velmorant")),
            platform::errorAccessDenied);
  EXPECT_EQ(sim.files.contents(image), "MZ");

  ASSERT_TRUE(sim.machine.terminateProcess(*started, 1));
  ASSERT_TRUE(sim.machine.waitForExit(*started, 10s).has_value());
  EXPECT_EQ(codeOf(removeChild(parent, "Velmorant.exe")), 0u);
  parent.close();
  EXPECT_FALSE(sim.files.exists(image));
}

// Only the newest deletion ignores the read-only mark; the others need it cleared on the same
// handle first, which a failure to set attributes shows.
TEST_P(OnEverySemantics, ReadOnlyFilesGoWhereverTheMarkCanBeCleared) {
  for (const bool attributesFail : {false, true}) {
    SCOPED_TRACE(attributesFail ? "attributes cannot be set" : "attributes can be set");
    Simulated sim(GetParam());
    ASSERT_TRUE(sim.files.writeFile("C:\\T\\readonly.txt", "r"));
    ASSERT_TRUE(sim.files.setAttributes("C:\\T\\readonly.txt", platform::fileAttributeReadonly));
    ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\readonly.txt", "r"));
    ASSERT_TRUE(
        sim.files.setAttributes("C:\\T\\Tree\\readonly.txt", platform::fileAttributeReadonly));
    if (attributesFail) sim.machine.fail("SetFileInformationByHandle", 5, sim::When::always());
    const bool refused =
        attributesFail && GetParam() != sim::DeletionSemantics::posixIgnoringReadonly;

    {
      auto parent = folder("C:\\T");
      const auto single = removeChild(parent, "readonly.txt");
      EXPECT_EQ(codeOf(single), refused ? platform::errorAccessDenied : 0u) << single.text();
      const auto tree = removeTree(parent, "Tree");
      EXPECT_EQ(codeOf(tree), refused ? platform::errorAccessDenied : 0u) << tree.text();
    }
    EXPECT_EQ(sim.files.exists("C:\\T\\readonly.txt"), refused);
    EXPECT_EQ(sim.files.exists("C:\\T\\Tree\\readonly.txt"), refused);
    if (refused) {
      EXPECT_EQ(sim.files.entry("C:\\T\\readonly.txt")->attributes,
                platform::fileAttributeReadonly);
    }
  }
}

// A held file's name goes at once with POSIX semantics; without them it lingers, unopenable, until
// the last handle closes, and the folder holding it cannot go before.
TEST_P(OnEverySemantics, AFileHeldWithDeleteSharingGoesAtOnceOrWhenReleased) {
  Simulated sim(GetParam());
  const bool lingers = GetParam() == sim::DeletionSemantics::legacy;
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\shared.txt", "s"));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\held.txt", "h"));
  auto hold = sim.files.holdOpen("C:\\T\\shared.txt", true);
  auto treeHold = sim.files.holdOpen("C:\\T\\Tree\\held.txt", true);
  ASSERT_TRUE(hold && treeHold);
  auto parent = folder("C:\\T");

  EXPECT_EQ(codeOf(removeChild(parent, "shared.txt")), 0u);
  EXPECT_EQ(sim.files.exists("C:\\T\\shared.txt"), lingers);
  EXPECT_EQ(codeOf(platform::examine(*parent, "shared.txt").error()),
            lingers ? platform::errorAccessDenied : platform::errorFileNotFound);
  const auto tree = removeTree(parent, "Tree");
  EXPECT_EQ(codeOf(tree), lingers ? platform::errorDirNotEmpty : 0u) << tree.text();

  EXPECT_TRUE(sim.files.release(*hold));
  EXPECT_TRUE(sim.files.release(*treeHold));
  EXPECT_FALSE(sim.files.exists("C:\\T\\shared.txt"));
  EXPECT_EQ(codeOf(removeTree(parent, "Tree")), 0u);
  EXPECT_THAT(sim.files.list("C:\\T"), testing::Optional(testing::IsEmpty()));
}

TEST_P(OnEverySemantics, AFolderHeldWithoutDeleteSharingStaysWithItsEntriesGone) {
  Simulated sim(GetParam());
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\a.txt", "a"));
  auto hold = sim.files.holdOpen("C:\\T\\Tree", false);
  ASSERT_TRUE(hold.has_value());
  EXPECT_EQ(codeOf(removeTree(folder("C:\\T"), "Tree")), platform::errorSharingViolation);
  EXPECT_TRUE(sim.files.release(*hold));
  EXPECT_TRUE(sim.files.exists("C:\\T\\Tree"));
}

// Where the system deletes ignoring the read-only mark, a file goes by disposition; elsewhere at
// its open, to be deleted when it closes: the call whose failure keeps the file.
sim::Operation fileDeletion(sim::DeletionSemantics semantics) {
  if (semantics == sim::DeletionSemantics::posixIgnoringReadonly) return "NtSetInformationFile";
  return "NtCreateFile";
}

// A fault keeps the entry it strikes and the folders above it; everything else goes, and the
// failure names the entry's path.
TEST_P(OnEverySemantics, AFaultPartWayKeepsOnlyItsEntryAndTheFoldersAboveIt) {
  struct Case {
    sim::Operation operation;
    const char* subject;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {fileDeletion(GetParam()), "C:\\T\\Tree\\Sub\\b.txt", {"Sub"}},
      {"NtCreateFile", "C:\\T\\Tree\\z.txt", {"z.txt"}},
      {"NtQueryDirectoryFile", "C:\\T\\Tree\\Sub", {"Sub"}},
      {"GetFileInformationByHandleEx", "C:\\T\\Tree\\Sub", {"Sub"}},
      // The emptied folder itself could not go.
      {"NtSetInformationFile", "C:\\T\\Tree", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation.name()) + " " + c.subject);
    Simulated sim(GetParam());
    for (const char* file :
         {"C:\\T\\Tree\\a.txt", "C:\\T\\Tree\\Sub\\b.txt", "C:\\T\\Tree\\z.txt"}) {
      ASSERT_TRUE(sim.files.writeFile(file, "x"));
    }
    sim.machine.fail(c.operation, 1117, sim::When::always(), c.subject);
    const auto error = removeTree(folder("C:\\T"), "Tree");
    EXPECT_EQ(codeOf(error), 1117u);
    EXPECT_THAT(error.text(), testing::StartsWith(std::string(c.subject) + " kann nicht"));
    EXPECT_THAT(sim.files.list("C:\\T\\Tree"), testing::Optional(c.left));
  }
}

TEST(SimRemoval, AnEntryGoneBeforeItsOpenIsPassedOverAndAnEntryThatStaysIsReported) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\a.txt", "a"));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\b.txt", "b"));
  // Another program takes a.txt away between the listing and the open.
  sim.machine.at(
      "NtCreateFile", [&] { ASSERT_TRUE(sim.files.remove("C:\\T\\Tree\\a.txt")); },
      sim::When::once(), "C:\\T\\Tree\\a.txt");
  EXPECT_EQ(codeOf(removeTree(folder("C:\\T"), "Tree")), 0u);
  EXPECT_FALSE(sim.files.exists("C:\\T\\Tree"));

  // An entry that reads as gone on every open but stays listed is reported itself, and its folder
  // is left alone rather than refused as not empty.
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\ghost.txt", "g"));
  sim.machine.fail("NtCreateFile", platform::errorFileNotFound, sim::When::always(),
                   "C:\\T\\Tree\\ghost.txt");
  const auto stays = removeTree(folder("C:\\T"), "Tree");
  EXPECT_THAT(stays.text(),
              testing::StartsWith("C:\\T\\Tree\\ghost.txt kann nicht gelöscht werden: "
                                  "noch aufgeführt, aber nicht zu öffnen: "));
  EXPECT_TRUE(base::hasWindowsCode(stays, platform::errorFileNotFound)) << stays.text();
  EXPECT_FALSE(base::hasWindowsCode(stays, platform::errorDirNotEmpty)) << stays.text();
  EXPECT_EQ(sim.files.contents("C:\\T\\Tree\\ghost.txt"), "g");
}

// NTFS keeps names as UTF-16 units, valid text or not; converted to UTF-8, an unpaired surrogate
// becomes U+FFFD and that name opens nothing. The walk reopens each entry by the name listed.
TEST_P(OnEverySemantics, NamesWithUnpairedSurrogatesGoAndFailuresNameThemReadably) {
  const std::u16string file = u"bad\xD800.txt";
  const std::u16string sub = u"Sub\xDC00";
  const std::string subShown = "Sub\xEF\xBF\xBD";
  for (const bool deletionFails : {false, true}) {
    SCOPED_TRACE(deletionFails ? "the inner file cannot go" : "everything can go");
    Simulated sim(GetParam());
    ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree", file, "surrogate"));
    ASSERT_TRUE(sim.files.createFolder("C:\\T\\Tree", sub));
    const std::string subPath = "C:\\T\\Tree\\" + subShown;
    ASSERT_EQ(sim.files.list("C:\\T\\Tree")->size(), 2u);
    auto stored = sim.files.list("C:\\T\\Tree")->back();
    ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\" + stored + "\\inner.txt", "inner"));
    if (deletionFails) {
      // Checkpoints name entries as stored.
      sim.machine.fail(fileDeletion(GetParam()), 1117, sim::When::always(),
                       "C:\\T\\Tree\\" + stored + "\\inner.txt");
    }
    const auto error = removeTree(folder("C:\\T"), "Tree");
    if (deletionFails) {
      EXPECT_THAT(error.text(), testing::StartsWith(subPath + "\\inner.txt kann nicht"));
      EXPECT_EQ(codeOf(error), 1117u);
      // The sibling went; the folder with the failure stays.
      EXPECT_THAT(sim.files.list("C:\\T\\Tree"), testing::Optional(ElementsAre(stored)));
    } else {
      EXPECT_FALSE(error.failed()) << error.text();
      EXPECT_FALSE(sim.files.exists("C:\\T\\Tree"));
    }
  }
}

// Attributes belong to the file, not to one of its names: clearing the read-only mark through a
// hard link would clear it on every other name of the file, wherever it lies. Where the system
// deletes ignoring the mark the link goes; elsewhere it stays, reported, and the mark stays.
TEST_P(OnEverySemantics, AReadOnlyFileWithFurtherNamesKeepsItsMark) {
  Simulated sim(GetParam());
  const bool deletesIgnoringMark = GetParam() == sim::DeletionSemantics::posixIgnoringReadonly;
  ASSERT_TRUE(sim.files.writeFile("C:\\Users\\Other\\secret.txt", "someone else's"));
  ASSERT_TRUE(
      sim.files.setAttributes("C:\\Users\\Other\\secret.txt", platform::fileAttributeReadonly));
  ASSERT_TRUE(sim.files.createHardLink("C:\\T\\Tree\\link.txt", "C:\\Users\\Other\\secret.txt"));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\own.txt", "own"));
  ASSERT_TRUE(sim.files.setAttributes("C:\\T\\Tree\\own.txt", platform::fileAttributeReadonly));

  const auto error = removeTree(folder("C:\\T"), "Tree");
  if (deletesIgnoringMark) {
    EXPECT_FALSE(error.failed()) << error.text();
    EXPECT_FALSE(sim.files.exists("C:\\T\\Tree"));
  } else {
    EXPECT_THAT(error.text(), testing::StartsWith(
                                  "C:\\T\\Tree\\link.txt kann nicht gelöscht werden: "
                                  "schreibgeschützt und unter 2 Namen vorhanden (harte Links): "));
    EXPECT_EQ(codeOf(error), platform::errorAccessDenied);
    EXPECT_THAT(sim.files.list("C:\\T\\Tree"), testing::Optional(ElementsAre("link.txt")));
  }
  EXPECT_EQ(sim.files.contents("C:\\Users\\Other\\secret.txt"), "someone else's");
  EXPECT_EQ(sim.files.entry("C:\\Users\\Other\\secret.txt")->attributes,
            platform::fileAttributeReadonly);
}

// The listing and the handle describe one entry unless it was swapped in between; a reparse point
// listed and a plain folder opened may stand for a folder elsewhere, so it is neither entered nor
// deleted.
TEST(SimRemoval, AnEntryListedAsALinkAndOpenedAsAFolderStays) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\Canary\\secret.txt", "secret"));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\a.txt", "a"));
  ASSERT_TRUE(sim.files.createJunction("C:\\T\\Tree\\link", "C:\\Canary"));
  sim.machine.at(
      "NtCreateFile",
      [&] {
        ASSERT_TRUE(sim.files.remove("C:\\T\\Tree\\link"));
        ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\link\\swapped.txt", "swapped"));
      },
      sim::When::once(), "C:\\T\\Tree\\link");
  const auto error = removeTree(folder("C:\\T"), "Tree");
  EXPECT_EQ(error.text(),
            "C:\\T\\Tree\\link kann nicht gelöscht werden: laut Auflistung ein Link, "
            "geöffnet aber keiner");
  EXPECT_THAT(sim.files.list("C:\\T\\Tree"), testing::Optional(ElementsAre("link")));
  EXPECT_EQ(sim.files.contents("C:\\T\\Tree\\link\\swapped.txt"), "swapped");
  EXPECT_EQ(sim.files.contents("C:\\Canary\\secret.txt"), "secret");
}

TEST(SimRemoval, AFolderSwappedForAJunctionDuringTheWalkIsDeletedAsALink) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\Canary\\secret.txt", "secret"));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\Inner\\x.txt", "x"));
  sim.machine.at(
      "NtCreateFile",
      [&] {
        ASSERT_TRUE(sim.files.rename("C:\\T\\Tree\\Inner", "C:\\T\\Moved"));
        ASSERT_TRUE(sim.files.createJunction("C:\\T\\Tree\\Inner", "C:\\Canary"));
      },
      sim::When::once(), "C:\\T\\Tree\\Inner");
  EXPECT_EQ(codeOf(removeTree(folder("C:\\T"), "Tree")), 0u);
  EXPECT_FALSE(sim.files.exists("C:\\T\\Tree"));
  EXPECT_EQ(sim.files.contents("C:\\Canary\\secret.txt"), "secret");
  EXPECT_EQ(sim.files.contents("C:\\T\\Moved\\x.txt"), "x");
}

TEST(SimRemoval, AnOpenStandsForItsEntryWhereverItIsMoved) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\file.txt", "f"));
  sim.machine.at(
      "NtSetInformationFile",
      [&] { ASSERT_TRUE(sim.files.rename("C:\\T\\file.txt", "C:\\T\\renamed.txt")); },
      sim::When::once(), "C:\\T\\file.txt");
  EXPECT_EQ(codeOf(removeChild(folder("C:\\T"), "file.txt")), 0u);
  EXPECT_THAT(sim.files.list("C:\\T"), testing::Optional(testing::IsEmpty()));
}

TEST_P(OnEverySemantics, NothingStaysOpen) {
  Simulated sim(GetParam());
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\Deep\\er\\x.txt", "x"));
  {
    auto parent = folder("C:\\T");
    EXPECT_EQ(codeOf(removeTree(parent, "Tree")), 0u);
  }
  EXPECT_EQ(sim.files.openHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(SimRemoval, OnEverySemantics, testing::ValuesIn(allSemantics),
                         [](const auto& semantics) { return nameOf(semantics.param); });

}  // namespace
