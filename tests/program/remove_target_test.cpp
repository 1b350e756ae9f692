// The confined deletions of a file and of a tree: what it deletes, what it refuses to touch, and
// that links go as themselves while whatever they point to keeps every file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/clock.h"
#include "program/program_files_windows.h"
#include "program/removal_windows.h"
#include "removal_fixture.h"

namespace {

using removal_fixture::linesOf;
using removal_fixture::linesUnder;
using removal_fixture::Simulated;
using ::testing::IsEmpty;

// The cases below run each path both as a file and as a tree.
base::Error removeAs(std::string_view path, bool tree) {
  return tree ? program::removeTree(path) : program::removeFile(path);
}

constexpr const char* canary = "C:\\Users\\u1\\Documents";

void plantCanary(sim::FileSystemEditor& files) {
  ASSERT_TRUE(files.writeFile("C:\\Users\\u1\\Documents\\Brief.txt", "Sehr geehrte Damen"));
  ASSERT_TRUE(files.writeFile("C:\\Users\\u1\\Documents\\Fotos\\urlaub.jpg", "JPEG"));
}

TEST(RemoveTarget, DeletesWhatItIsAskedForAndCountsTheMissingAsDeleted) {
  struct Case {
    const char* name;
    const char* path;
    bool tree;
    std::vector<std::string> removed;
  };
  const std::vector<Case> cases = {
      {"file", "C:\\Data\\eins.txt", false, {"file C:\\Data\\eins.txt"}},
      {"tree",
       "C:\\Data\\Baum",
       true,
       {"folder C:\\Data\\Baum", "folder C:\\Data\\Baum\\a", "file C:\\Data\\Baum\\a\\x.txt",
        "folder C:\\Data\\Baum\\a\\b", "file C:\\Data\\Baum\\a\\b\\y.txt"}},
      {"file given as tree", "C:\\Data\\eins.txt", true, {"file C:\\Data\\eins.txt"}},
      {"missing file", "C:\\Data\\fehlt.txt", false, {}},
      {"missing tree", "C:\\Data\\fehlt", true, {}},
      {"missing parent", "C:\\Fehlt\\auch\\x.txt", false, {}},
      {"uncleaned path", "c:/Data//./eins.txt", false, {"file C:\\Data\\eins.txt"}},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    ASSERT_TRUE(simulated.files.writeFile("C:\\Data\\eins.txt", "1"));
    ASSERT_TRUE(simulated.files.writeFile("C:\\Data\\Baum\\a\\x.txt", "x"));
    ASSERT_TRUE(simulated.files.writeFile("C:\\Data\\Baum\\a\\b\\y.txt", "y"));
    const auto before = simulated.machine.snapshot();

    const auto error = removeAs(c.path, c.tree);

    EXPECT_FALSE(error.failed()) << c.name << ": " << error.text();
    const auto changes = sim::diff(before, simulated.machine.snapshot());
    EXPECT_THAT(changes.added, IsEmpty()) << c.name;
    EXPECT_EQ(changes.removed, linesOf(before, c.removed)) << c.name;
  }
}

TEST(RemoveTarget, LeavesAFolderWhereAFileWasExpected) {
  Simulated simulated;
  const char* shortcut = "C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk";
  ASSERT_TRUE(simulated.files.writeFile(std::string(shortcut) + "\\inhalt.txt", "x"));
  const auto before = simulated.machine.snapshot();

  const auto error = program::removeFile(shortcut);

  EXPECT_EQ(error.text(), std::string("unerwarteter Ordner statt Datei: ") + shortcut);
  EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
}

TEST(RemoveTarget, TakesALinkWhereATreeOrFileWasExpectedAndSparesItsTarget) {
  struct Case {
    const char* name;
    bool junction;
    bool tree;
  };
  for (const Case c : {Case{"junction as tree", true, true}, Case{"junction as file", true, false},
                       Case{"symbolic link as tree", false, true}}) {
    Simulated simulated;
    plantCanary(simulated.files);
    const char* link = "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev";
    ASSERT_TRUE(c.junction ? simulated.files.createJunction(link, canary)
                           : simulated.files.createSymbolicLink(link, canary, true));
    const auto before = simulated.machine.snapshot();

    const auto error = removeAs(link, c.tree);

    EXPECT_FALSE(error.failed()) << c.name << ": " << error.text();
    EXPECT_FALSE(simulated.files.exists(link)) << c.name;
    const auto after = simulated.machine.snapshot();
    EXPECT_EQ(linesUnder(after, canary), linesUnder(before, canary)) << c.name;
    EXPECT_EQ(sim::diff(before, after).removed.size(), 1u) << c.name;
  }
}

TEST(RemoveTarget, TakesALinkInsideATreeAsItselfOnly) {
  Simulated simulated;
  plantCanary(simulated.files);
  const char* tree = "C:\\ProgramData\\Velmorant-Uninstall";
  ASSERT_TRUE(simulated.files.writeFile("C:\\ProgramData\\Velmorant-Uninstall\\a\\log.txt", "l"));
  ASSERT_TRUE(
      simulated.files.createJunction("C:\\ProgramData\\Velmorant-Uninstall\\a\\Daten", canary));
  ASSERT_TRUE(simulated.files.createSymbolicLink("C:\\ProgramData\\Velmorant-Uninstall\\brief.lnk",
                                                 "C:\\Users\\u1\\Documents\\Brief.txt", false));
  const auto before = simulated.machine.snapshot();

  const auto error = program::removeTree(tree);

  EXPECT_FALSE(error.failed()) << error.text();
  const auto after = simulated.machine.snapshot();
  EXPECT_THAT(linesUnder(after, tree), IsEmpty());
  EXPECT_EQ(linesUnder(after, canary), linesUnder(before, canary));
  EXPECT_EQ(sim::diff(before, after).removed, linesUnder(before, tree));
}

TEST(RemoveTarget, TouchesNothingBehindARedirectedParent) {
  for (const bool junction : {true, false}) {
    Simulated simulated;
    plantCanary(simulated.files);
    ASSERT_TRUE(simulated.files.createFolder("C:\\Users\\u1\\AppData"));
    const char* local = "C:\\Users\\u1\\AppData\\Local";
    ASSERT_TRUE(junction ? simulated.files.createJunction(local, canary)
                         : simulated.files.createSymbolicLink(local, canary, true));
    const auto before = simulated.machine.snapshot();

    // Fotos exists behind the link: the walk must refuse the link, not find the folder.
    const std::string tree = std::string(local) + "\\Fotos";
    const auto error = program::removeTree(tree);

    EXPECT_EQ(error.text(), "umgeleiteter Ordner: C:\\Users\\u1\\AppData\\Local");
    EXPECT_TRUE(sim::diff(before, simulated.machine.snapshot()).empty());
  }
}

TEST(RemoveTarget, RefusedDeletionKeepsTheWindowsCodeAndTheEntry) {
  constexpr const char* exe = "C:\\Program Files\\Velmorant\\Velmorant.exe";
  constexpr const char* folder = "C:\\Program Files\\Velmorant";
  struct Case {
    const char* name;
    const char* path;
    bool tree;
    bool running;
    std::uint32_t code;
  };
  const std::vector<Case> cases = {
      {"file held open", exe, false, false, 32},
      {"file held open in a tree", folder, true, false, 32},
      {"running program", exe, false, true, 5},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    ASSERT_TRUE(simulated.files.writeFile(exe, "MZ"));
    ASSERT_TRUE(simulated.files.writeFile(std::string(folder) + "\\readme.txt", "r"));
    std::optional<std::uint64_t> hold;
    if (c.running) {
      simulated.machine.registerProgram(exe, [](const std::vector<std::string>&) {
        platform::sleepFor(std::chrono::hours(1));
        return 0;
      });
      ASSERT_TRUE(simulated.machine.startProcess({.imagePath = exe})) << c.name;
    } else {
      hold = simulated.files.holdOpen(exe, false);
      ASSERT_TRUE(hold) << c.name;
    }

    const auto error = removeAs(c.path, c.tree);

    EXPECT_TRUE(base::hasWindowsCode(error, c.code)) << c.name << ": " << error.text();
    // The failure names the entry that stayed; the rest of a tree goes.
    EXPECT_THAT(error.text(),
                ::testing::StartsWith(std::string(exe) + " kann nicht gelöscht werden: "))
        << c.name;
    EXPECT_TRUE(simulated.files.exists(exe)) << c.name;
    EXPECT_EQ(simulated.files.exists(std::string(folder) + "\\readme.txt"), !c.tree) << c.name;
    if (hold) {
      ASSERT_TRUE(simulated.files.release(*hold));
      EXPECT_FALSE(removeAs(c.path, c.tree).failed()) << c.name;
      EXPECT_FALSE(simulated.files.exists(c.path)) << c.name;
    }
  }
}

TEST(RemoveTarget, FailsWhenTheEntryIsStillThereAfterItsDeletion) {
  Simulated simulated;
  const char* file = "C:\\Data\\zaeh.txt";
  ASSERT_TRUE(simulated.files.writeFile(file, "z"));
  // Whatever opens the entry once it is gone finds it back, as if a program had put it there
  // again between the deletion and the check.
  simulated.machine.at(
      "NtCreateFile",
      [&] {
        if (!simulated.files.exists(file)) (void)simulated.files.writeFile(file, "wieder da");
      },
      sim::When::always(), file);

  const auto error = program::removeFile(file);

  EXPECT_EQ(error.text(), std::string("noch vorhanden: ") + file);
  EXPECT_THAT(simulated.files.contents(file), ::testing::Optional(std::string("wieder da")));
}

// Between the examination and the deletion another program takes the entry away, or puts an empty
// folder in the place of the file: the one counts as deleted, the other is not what was examined
// and stays.
TEST(RemoveTarget, DeletesOnlyWhatItExaminedAndCountsAVanishedEntryAsDeleted) {
  for (const bool tree : {false, true}) {
    Simulated simulated;
    const std::string path = tree ? "C:\\Data\\Baum" : "C:\\Data\\eins.txt";
    ASSERT_TRUE(simulated.files.writeFile(tree ? path + "\\x.txt" : path, "1"));
    simulated.machine.at(
        "GetFileInformationByHandleEx", [&] { ASSERT_TRUE(simulated.files.remove(path)); },
        sim::When::once(), path);
    const auto error = removeAs(path, tree);
    EXPECT_FALSE(error.failed()) << path << ": " << error.text();
  }

  Simulated simulated;
  const char* file = "C:\\Data\\eins.txt";
  ASSERT_TRUE(simulated.files.writeFile(file, "1"));
  simulated.machine.at(
      "GetFileInformationByHandleEx",
      [&] {
        ASSERT_TRUE(simulated.files.rename(file, "C:\\Data\\verschoben.txt"));
        ASSERT_TRUE(simulated.files.createFolder(file));
      },
      sim::When::once(), file);
  const auto error = program::removeFile(file);
  EXPECT_EQ(error.text(), std::string("noch vorhanden: ") + file);
  EXPECT_TRUE(simulated.files.entry(file).has_value() && simulated.files.entry(file)->directory);
  EXPECT_FALSE(simulated.files.exists("C:\\Data\\verschoben.txt")) << "the file examined went";
}

// The program files that confirm an installation folder go last, and stay while anything else in
// it stays, so that a later run still recognises the folder.
TEST(RemoveTarget, FilesNamedToGoLastStayWhileAnythingElseInTheTreeStays) {
  Simulated simulated;
  const std::string install = "C:\\Program Files\\Velmorant";
  for (const char* name : {"\\Velmorant.exe", "\\Velmorant-Status.exe", "\\a-hilfe.dll",
                           "\\Lokal\\z.dat", "\\zz-daten.bin"}) {
    ASSERT_TRUE(simulated.files.writeFile(install + name, "x"));
  }
  auto hold = simulated.files.holdOpen(install + "\\Lokal\\z.dat", false);
  ASSERT_TRUE(hold);

  const auto error = program::removeTree(install, {.last = program::programFileNames});

  EXPECT_TRUE(base::hasWindowsCode(error, 32)) << error.text();
  EXPECT_THAT(simulated.files.list(install),
              ::testing::Optional(
                  ::testing::ElementsAre("Lokal", "Velmorant-Status.exe", "Velmorant.exe")));
  ASSERT_TRUE(simulated.files.release(*hold));
  EXPECT_FALSE(program::removeTree(install, {.last = program::programFileNames}).failed());
  EXPECT_FALSE(simulated.files.exists(install));
}

TEST(RemoveTarget, ExaminationFailureIsReturnedUnchanged) {
  Simulated simulated;
  const char* file = "C:\\Data\\eins.txt";
  ASSERT_TRUE(simulated.files.writeFile(file, "1"));
  simulated.machine.fail("NtCreateFile", 5, sim::When::always(), file);

  const auto error = program::removeFile(file);

  EXPECT_TRUE(base::hasWindowsCode(error, 5)) << error.text();
  EXPECT_TRUE(simulated.files.exists(file));
  EXPECT_THAT(simulated.files.openHandles(), ::testing::Eq(0u));
}

}  // namespace
