// Confined file access: the folder reached is exactly the folder named, a redirected component
// anywhere on the way is refused, not-found stays recognisable, and small files are read with a
// hard bound.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sim/machine.h"
#include "program/files_windows.h"
#include "program/policy_windows.h"
#include "nothing_left_open.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t accessDenied = 5;

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::FileSystemEditor files = machine.fileSystem();
};

std::vector<std::string> namesOf(const platform::Listing& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing.entries) names.push_back(entry.name);
  return names;
}

TEST(FolderWalk, RefusesWhatIsNoLocalAbsolutePath) {
  Simulated simulated;
  struct Case {
    const char* path;
    const char* cleaned;
  };
  const std::vector<Case> cases = {
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
      {"\\\\.\\C:\\x", "\\\\.\\C:\\x"},
      {"Velmorant\\x", "Velmorant\\x"},
      {"C:x", "C:x"},
      {"\\Windows", "\\Windows"},
      {"", "."},
      {"C:", "C:."},
  };
  for (const auto& c : cases) {
    program::FolderWalk walk;
    auto folder = walk.open(c.path);
    ASSERT_FALSE(folder) << c.path;
    EXPECT_EQ(folder.error().text(), std::string("kein lokaler Windows-Pfad: ") + c.cleaned);
    EXPECT_FALSE(base::isFileNotFound(folder.error()));
  }
}

TEST(FolderWalk, WalksTheCleanedPathFromTheVolumeRoot) {
  Simulated simulated;
  simulated.files.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ");
  simulated.files.writeFile("C:\\wurzel.txt", "");

  program::FolderWalk rootWalk;
  auto root = rootWalk.open("C:\\");
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_TRUE(platform::examine(**root, "wurzel.txt"));

  program::FolderWalk walk;
  auto folder = walk.open("c:/Program Files//Velmorant/./");
  ASSERT_TRUE(folder) << folder.error().text();
  auto file = platform::examine(**folder, "Velmorant.exe");
  ASSERT_TRUE(file);
  EXPECT_EQ(
      file->identity.fileIndex,
      simulated.files.entry("C:\\Program Files\\Velmorant\\Velmorant.exe")->identity.fileIndex);

  program::FolderWalk climbing;
  EXPECT_TRUE(climbing.open("C:\\Program Files\\..\\Program Files\\Velmorant"));
}

TEST(FolderWalk, RefusesARedirectedComponentAnywhereNamingTheWholePath) {
  // Each way a folder can lead elsewhere, planted at `at`.
  struct Redirect {
    const char* kind;
    std::function<bool(sim::FileSystemEditor&, const std::string& at)> plant;
  };
  const std::vector<Redirect> redirects = {
      {"junction",
       [](auto& files, const auto& at) { return files.createJunction(at, "C:\\Ziel"); }},
      {"symbolic link",
       [](auto& files, const auto& at) { return files.createSymbolicLink(at, "C:\\Ziel", true); }},
      {"mount point",
       [](auto& files, const auto& at) {
         return files.createMountPoint(at, "\\??\\Volume{00000000-0000-0000-0000-000000000001}\\");
       }},
      {"cloud placeholder folder",
       [](auto& files, const auto& at) {
         return files.createReparsePoint(at, platform::ioReparseTagCloudFiles, true);
       }},
      {"regular file", [](auto& files, const auto& at) { return files.writeFile(at, "x"); }},
  };
  const std::string path = "C:\\A\\B\\C";
  const std::vector<std::string> positions = {"C:\\A", "C:\\A\\B", "C:\\A\\B\\C"};
  for (const auto& redirect : redirects) {
    for (const auto& at : positions) {
      Simulated simulated;
      // Whatever a redirect would lead to.
      simulated.files.writeFile("C:\\Ziel\\f", "geheim");
      simulated.files.writeFile("C:\\Ziel\\B\\C\\f", "geheim");
      simulated.files.writeFile("C:\\Ziel\\C\\f", "geheim");
      const std::string context = std::string(redirect.kind) + " at " + at;
      ASSERT_TRUE(redirect.plant(simulated.files, at)) << context;

      // Named as cleaned, not as given.
      {
        program::FolderWalk walk;
        auto folder = walk.open("c:/A//B/./C/");
        ASSERT_FALSE(folder) << context;
        EXPECT_EQ(folder.error().text(), "umgeleiteter Ordner: c:\\A\\B\\C") << context;
        EXPECT_FALSE(base::isFileNotFound(folder.error())) << context;
      }

      auto listing = program::entries(path);
      const std::string refusal = "umgeleiteter Ordner: " + path;
      EXPECT_EQ(listing.error.text(), refusal) << context;
      EXPECT_THAT(listing.entries, IsEmpty()) << context;
      EXPECT_FALSE(program::regularAt(path + "\\f")) << context;
      auto read = program::readSmall(path, "f");
      ASSERT_FALSE(read) << context;
      EXPECT_EQ(read.error().text(), refusal) << context;
      EXPECT_EQ(simulated.files.openHandles(), 0u) << context;
    }
  }
}

TEST(FolderWalk, KeepsNotFoundRecognisable) {
  Simulated simulated;
  simulated.files.createFolder("C:\\A");
  for (const char* path : {"C:\\Fehlt\\B\\C", "C:\\A\\Fehlt\\C", "C:\\A\\Fehlt", "D:\\A"}) {
    program::FolderWalk walk;
    auto folder = walk.open(path);
    ASSERT_FALSE(folder) << path;
    EXPECT_TRUE(base::isFileNotFound(folder.error())) << path << ": " << folder.error().text();

    auto listing = program::entries(path);
    EXPECT_FALSE(listing.error.failed()) << path;
    EXPECT_THAT(listing.entries, IsEmpty()) << path;

    auto read = program::readSmall(path, "monitor.json");
    ASSERT_FALSE(read) << path;
    EXPECT_TRUE(base::isFileNotFound(read.error())) << path;
  }
  auto missingFile = program::readSmall("C:\\A", "monitor.json");
  ASSERT_FALSE(missingFile);
  EXPECT_TRUE(base::isFileNotFound(missingFile.error()));
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(FolderWalk, PassesOtherPlatformErrorsUnchanged) {
  Simulated simulated;
  simulated.files.createFolder("C:\\A\\B");
  simulated.machine.fail("NtCreateFile", accessDenied, sim::When::always(), "C:\\A\\B");

  {
    program::FolderWalk walk;
    auto folder = walk.open("C:\\A\\B");
    ASSERT_FALSE(folder);
    EXPECT_TRUE(base::hasWindowsCode(folder.error(), accessDenied)) << folder.error().text();
  }
  auto listing = program::entries("C:\\A\\B");
  EXPECT_TRUE(base::hasWindowsCode(listing.error, accessDenied)) << listing.error.text();
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(Entries, ListsOneFolderInFileSystemOrderWithTypeMarks) {
  Simulated simulated;
  simulated.files.writeFile("C:\\Daten\\zweite.txt", "");
  simulated.files.createFolder("C:\\Daten\\Ordner");
  simulated.files.createJunction("C:\\Daten\\Verweis", "C:\\Windows");
  simulated.files.writeFile("C:\\Daten\\Ordner\\tiefer.txt", "");
  simulated.files.createFolder("C:\\Leer");

  auto listing = program::entries("C:\\Daten");
  ASSERT_FALSE(listing.error.failed()) << listing.error.text();
  EXPECT_THAT(namesOf(listing), ElementsAre("Ordner", "Verweis", "zweite.txt"));
  EXPECT_TRUE(listing.entries[0].isDirectory());
  EXPECT_FALSE(listing.entries[2].isDirectory());
  // A junction is never a directory of the listing.
  EXPECT_FALSE(listing.entries[1].isDirectory());

  auto empty = program::entries("C:\\Leer");
  EXPECT_FALSE(empty.error.failed());
  EXPECT_THAT(empty.entries, IsEmpty());
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(Entries, KeepsWhatWasListedBeforeAFailure) {
  Simulated simulated;
  for (const char* name : {"a", "b", "c"})
    simulated.files.writeFile(std::string("C:\\D\\") + name, "");
  simulated.machine.fail("NtQueryDirectoryFile", accessDenied, sim::When::onCall(3));

  auto listing = program::entries("C:\\D");
  EXPECT_TRUE(base::hasWindowsCode(listing.error, accessDenied)) << listing.error.text();
  EXPECT_THAT(namesOf(listing), ElementsAre("a", "b"));
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(RegularAt, HoldsOnlyForRegularFilesOnVerifiedPaths) {
  Simulated simulated;
  simulated.files.writeFile("C:\\P\\datei.exe", "MZ");
  simulated.files.createFolder("C:\\P\\ordner.exe");
  simulated.files.createSymbolicLink("C:\\P\\verweis.exe", "C:\\P\\datei.exe", false);
  simulated.files.createReparsePoint("C:\\P\\dedup.exe", platform::ioReparseTagDedup, false);
  simulated.files.createReparsePoint("C:\\P\\wolke.exe", platform::ioReparseTagCloudFiles, false);
  simulated.files.createJunction("C:\\J", "C:\\P");
  struct Case {
    const char* path;
    bool regular;
  };
  const std::vector<Case> cases = {
      {"C:\\P\\datei.exe", true},
      {"c:/p/DATEI.EXE", true},
      {"C:\\P\\dedup.exe", true},  // a deduplicated file is an ordinary file
      {"C:\\P\\ordner.exe", false},
      {"C:\\P\\verweis.exe", false},
      {"C:\\P\\wolke.exe", false},
      {"C:\\P\\fehlt.exe", false},
      {"C:\\J\\datei.exe", false},
      {"C:\\P\\datei.exe\\x", false},
      {"\\\\server\\share\\datei.exe", false},
      {"P\\datei.exe", false},
      {"C:\\", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program::regularAt(c.path), c.regular) << c.path;
  }
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(ReadSmall, ReadsWholeSmallRegularFilesOnly) {
  Simulated simulated;
  const std::string limit(program::smallFileLimit, 'a');
  simulated.files.writeFile("C:\\P\\grenze", limit);
  simulated.files.writeFile("C:\\P\\darueber", limit + "b");
  simulated.files.writeFile("C:\\P\\riesig", std::string(4 * program::smallFileLimit, 'c'));
  simulated.files.writeFile("C:\\P\\leer", "");
  simulated.files.writeFile("C:\\P\\klein", "ostrel");
  simulated.files.createSymbolicLink("C:\\P\\verweis", "C:\\P\\klein", false);
  simulated.files.createFolder("C:\\P\\ordner");
  struct Case {
    const char* name;
    std::string content;  // expected on success
    std::string refusal;  // expected error text otherwise
  };
  const std::vector<Case> cases = {
      {"grenze", limit, ""},
      {"leer", "", ""},
      {"klein", "ostrel", ""},
      {"darueber", "", "Datei darueber ist zu groß"},
      {"riesig", "", "Datei riesig ist zu groß"},
      {"verweis", "", "umgeleitete Datei: verweis"},
      {"ordner", "", "umgeleitete Datei: ordner"},
  };
  for (const auto& c : cases) {
    auto read = program::readSmall("C:\\P", c.name);
    if (c.refusal.empty()) {
      ASSERT_TRUE(read) << c.name << ": " << read.error().text();
      EXPECT_EQ(*read, c.content) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      EXPECT_EQ(read.error().text(), c.refusal);
    }
  }
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

// Another program swaps the file for a link to a secret right after it was examined: what is read
// is still the file examined.
TEST(ReadSmall, ReadsTheVeryFileItExamined) {
  Simulated simulated;
  simulated.files.writeFile("C:\\P\\monitor.json", "echt");
  simulated.files.writeFile("C:\\Geheim\\secret.txt", "geheim");
  simulated.machine.at(
      "GetFileInformationByHandle",
      [&] {
        ASSERT_TRUE(simulated.files.rename("C:\\P\\monitor.json", "C:\\P\\alt.json"));
        ASSERT_TRUE(simulated.files.createSymbolicLink("C:\\P\\monitor.json",
                                                       "C:\\Geheim\\secret.txt", false));
      },
      sim::When::once(), "C:\\P\\monitor.json");
  auto read = program::readSmall("C:\\P", "monitor.json");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, "echt");
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(ReadSmall, StopsReadingOneBytePastTheLimit) {
  Simulated simulated;
  simulated.files.writeFile("C:\\P\\riesig", std::string(64 * program::smallFileLimit, 'c'));
  const auto before = simulated.machine.calls("ReadFile");
  EXPECT_FALSE(program::readSmall("C:\\P", "riesig"));
  // The simulated ReadFile hands out 64 KiB at most: the limit and then one byte.
  EXPECT_EQ(simulated.machine.calls("ReadFile") - before, 2u);
}

TEST(ReadSmall, PassesReadErrorsOn) {
  Simulated simulated;
  simulated.files.writeFile("C:\\P\\klein", "ostrel");
  simulated.machine.fail("ReadFile", accessDenied, sim::When::always());
  auto read = program::readSmall("C:\\P", "klein");
  ASSERT_FALSE(read);
  EXPECT_TRUE(base::hasWindowsCode(read.error(), accessDenied)) << read.error().text();
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

}  // namespace
