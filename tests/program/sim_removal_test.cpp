// Deletion on the simulated machine where the conformance suite cannot show it on both backends:
// the image of a running program, read-only files and entries held with delete sharing (as on
// Windows 10 with POSIX semantics), faults part-way through a tree, and folders swapped for
// junctions while the walk is under way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/sim/machine.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  sim::FileSystemEditor files = machine.fileSystem();
};

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error ? 0xFFFFFFFFu : 0u);
}

platform::FolderHandle folder(const std::string& path) {
  auto current = platform::openVolumeRoot(path.substr(0, 2));
  EXPECT_TRUE(current.ok()) << current.error().text();
  for (std::size_t start = 3; current && start < path.size();) {
    auto end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    auto child = platform::openChild(*current, path.substr(start, end - start));
    EXPECT_TRUE(child.ok()) << child.error().text();
    if (!child) return {};
    current = std::move(child->handle);
    start = end + 1;
  }
  return current ? std::move(*current) : platform::FolderHandle();
}

TEST(SimRemoval, TheImageOfARunningProgramIsRefusedUntilItEnds) {
  Simulated sim;
  const std::string image = "C:\\Program Files\\Velmorant\\Velmorant.exe";
  sim.machine.registerProgram(image, [](const auto&) {
    platform::sleepFor(60s);
    return 0;
  });
  ASSERT_TRUE(sim.files.writeFile(image, "MZ"));
  auto started = sim.machine.startProcess({.imagePath = image});
  ASSERT_TRUE(started.ok()) << started.error().text();
  auto parent = folder("C:\\Program Files\\Velmorant");

  EXPECT_EQ(codeOf(platform::removeChild(parent, "Velmorant.exe")), platform::errorAccessDenied);
  EXPECT_EQ(codeOf(platform::removeTree(folder("C:\\Program Files"), "Velmorant")),
            platform::errorAccessDenied);
  EXPECT_EQ(sim.files.contents(image), "MZ");

  ASSERT_TRUE(sim.machine.terminateProcess(*started, 1));
  ASSERT_TRUE(sim.machine.waitForExit(*started, 10s).has_value());
  EXPECT_EQ(codeOf(platform::removeChild(parent, "Velmorant.exe")), 0u);
  EXPECT_FALSE(sim.files.exists(image));
}

TEST(SimRemoval, ReadOnlyFilesAndFilesHeldWithDeleteSharingGoAtOnce) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\readonly.txt", "r"));
  ASSERT_TRUE(sim.files.setAttributes("C:\\T\\readonly.txt", platform::fileAttributeReadonly));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\readonly.txt", "r"));
  ASSERT_TRUE(
      sim.files.setAttributes("C:\\T\\Tree\\readonly.txt", platform::fileAttributeReadonly));
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\shared.txt", "s"));
  auto hold = sim.files.holdOpen("C:\\T\\shared.txt", true);
  ASSERT_TRUE(hold.has_value());
  auto parent = folder("C:\\T");

  EXPECT_EQ(codeOf(platform::removeChild(parent, "readonly.txt")), 0u);
  EXPECT_EQ(codeOf(platform::removeTree(parent, "Tree")), 0u);
  EXPECT_EQ(codeOf(platform::removeChild(parent, "shared.txt")), 0u);
  // The name is gone while the other program still holds the file.
  EXPECT_THAT(sim.files.list("C:\\T"), testing::Optional(testing::IsEmpty()));
  EXPECT_TRUE(sim.files.release(*hold));
}

TEST(SimRemoval, AFolderHeldWithoutDeleteSharingStaysWithItsEntriesGone) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\a.txt", "a"));
  auto hold = sim.files.holdOpen("C:\\T\\Tree", false);
  ASSERT_TRUE(hold.has_value());
  EXPECT_EQ(codeOf(platform::removeTree(folder("C:\\T"), "Tree")), platform::errorSharingViolation);
  EXPECT_TRUE(sim.files.release(*hold));
  EXPECT_TRUE(sim.files.exists("C:\\T\\Tree"));
}

// Faults name the entry; the walk stops there, keeping what went before it and leaving the rest.
TEST(SimRemoval, AFaultPartWayStopsTheWalkWithItsCode) {
  struct Case {
    const char* operation;
    const char* subject;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"NtSetInformationFile", "C:\\T\\Tree\\Sub\\b.txt", {"Sub", "z.txt"}},
      {"NtCreateFile", "C:\\T\\Tree\\z.txt", {"z.txt"}},
      {"NtQueryDirectoryFile", "C:\\T\\Tree\\Sub", {"Sub", "z.txt"}},
      {"GetFileInformationByHandleEx", "C:\\T\\Tree\\Sub", {"Sub", "z.txt"}},
      // The emptied folder itself could not go.
      {"NtSetInformationFile", "C:\\T\\Tree", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.subject);
    Simulated sim;
    for (const char* file :
         {"C:\\T\\Tree\\a.txt", "C:\\T\\Tree\\Sub\\b.txt", "C:\\T\\Tree\\z.txt"}) {
      ASSERT_TRUE(sim.files.writeFile(file, "x"));
    }
    sim.machine.fail(c.operation, 1117, sim::When::always(), c.subject);
    EXPECT_EQ(codeOf(platform::removeTree(folder("C:\\T"), "Tree")), 1117u);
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
  EXPECT_EQ(codeOf(platform::removeTree(folder("C:\\T"), "Tree")), 0u);
  EXPECT_FALSE(sim.files.exists("C:\\T\\Tree"));

  // An entry that reads as gone on every open but stays listed leaves its folder not empty.
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\ghost.txt", "g"));
  sim.machine.fail("NtCreateFile", platform::errorFileNotFound, sim::When::always(),
                   "C:\\T\\Tree\\ghost.txt");
  EXPECT_EQ(codeOf(platform::removeTree(folder("C:\\T"), "Tree")), platform::errorDirNotEmpty);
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
  EXPECT_EQ(codeOf(platform::removeTree(folder("C:\\T"), "Tree")), 0u);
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
  EXPECT_EQ(codeOf(platform::removeChild(folder("C:\\T"), "file.txt")), 0u);
  EXPECT_THAT(sim.files.list("C:\\T"), testing::Optional(testing::IsEmpty()));
}

TEST(SimRemoval, NothingStaysOpen) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\T\\Tree\\Deep\\er\\x.txt", "x"));
  {
    auto parent = folder("C:\\T");
    EXPECT_EQ(codeOf(platform::removeTree(parent, "Tree")), 0u);
  }
  EXPECT_EQ(sim.files.openHandles(), 0u);
}

}  // namespace
