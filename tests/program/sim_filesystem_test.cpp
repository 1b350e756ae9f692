// The simulated file system where the conformance suite does not reach: reparse points of every
// kind, the codes of malformed and missing paths, faults and moments per path, handles that die
// with their process, and the snapshot lines a scenario diffs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/sim/machine.h"
#include "support/walked.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using namespace std::chrono_literals;

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  sim::FileSystemEditor files = machine.fileSystem();
};

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error.failed() ? 0xFFFFFFFFu : 0u);
}

platform::FolderHandle root(char letter = 'C') {
  auto opened = platform::openVolumeRoot(std::string(1, letter) + ":");
  EXPECT_TRUE(opened.ok()) << opened.error().text();
  return opened ? std::move(*opened) : platform::FolderHandle();
}

TEST(SimFileSystem, ReparsePointsAreReportedNeverFollowed) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\Ziel\\datei.txt", "Inhalt"));
  struct Case {
    const char* name;
    bool made;
    std::uint32_t attributes;
    std::uint32_t tag;
    std::uint32_t mode;
  };
  const std::vector<Case> cases = {
      {"dirlink", sim.files.createSymbolicLink("C:\\dirlink", "C:\\Ziel", true), 0x410,
       platform::ioReparseTagSymlink, platform::modeSymlink},
      {"filelink", sim.files.createSymbolicLink("C:\\filelink", "C:\\Ziel\\datei.txt", false),
       0x420, platform::ioReparseTagSymlink, platform::modeSymlink},
      {"junction", sim.files.createJunction("C:\\junction", "C:\\Ziel"), 0x410,
       platform::ioReparseTagMountPoint, platform::modeIrregular},
      {"mount", sim.files.createMountPoint("C:\\mount", "\\??\\Volume{0a1b2c3d-0000}\\"), 0x410,
       platform::ioReparseTagMountPoint, platform::modeIrregular},
      {"cloud", sim.files.createReparsePoint("C:\\cloud", platform::ioReparseTagCloudFiles, true),
       0x410, platform::ioReparseTagCloudFiles, platform::modeDirectory | platform::modeIrregular},
      {"dedup", sim.files.createReparsePoint("C:\\dedup", platform::ioReparseTagDedup, false),
       0x420, platform::ioReparseTagDedup, 0},
      {"socket", sim.files.createReparsePoint("C:\\socket", platform::ioReparseTagAfUnix, false),
       0x420, platform::ioReparseTagAfUnix, platform::modeSocket},
  };
  // A placeholder folder holds entries of its own, which a walk through it still never reaches.
  ASSERT_TRUE(sim.files.writeFile("C:\\cloud\\datei.txt", "in der Wolke"));
  auto volume = root();
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(test.made);
    auto information = platform::examine(volume, test.name);
    ASSERT_TRUE(information.ok()) << information.error().text();
    EXPECT_EQ(information->attributes, test.attributes);
    EXPECT_EQ(information->reparseTag, test.tag);
    EXPECT_EQ(information->mode, test.mode);
    // Whatever the link points at, a walk never passes it.
    const std::string at = std::string("C:\\") + test.name;
    auto below = support::examineAt(at + "\\datei.txt");
    ASSERT_FALSE(below.ok());
    EXPECT_EQ(below.error().text(), "umgeleiteter Ordner: " + at);
  }
  const auto listed = platform::listFolder(volume);
  ASSERT_TRUE(listed.error.ok());
  std::vector<std::uint32_t> modes;
  for (const auto& entry : listed.entries) modes.push_back(entry.mode);
  EXPECT_THAT(
      modes, IsSupersetOf(std::vector<std::uint32_t>{platform::modeSymlink, platform::modeIrregular,
                                                     0u, platform::modeSocket}));
  EXPECT_EQ(sim.files.contents("C:\\Ziel\\datei.txt"), "Inhalt") << "no link was followed";
}

TEST(SimFileSystem, MissingMalformedAndUnreadyPathsGiveWindowsCodes) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\Ordner\\datei.txt", "x"));
  ASSERT_TRUE(sim.files.addVolume('E', sim::DriveType::removable, 0x1234));
  ASSERT_TRUE(sim.files.setVolumeReady('E', false));
  EXPECT_EQ(codeOf(platform::openVolumeRoot("X:").error()), platform::errorPathNotFound);
  EXPECT_EQ(codeOf(platform::openVolumeRoot("E:").error()), 21u) << "ERROR_NOT_READY";
  support::HeldFolder folder;
  ASSERT_FALSE(folder.open("C:\\Ordner").failed());
  struct Case {
    const char* name;
    std::uint32_t code;
  };
  // One entry name in the folder, found whatever its letter case; anything else is no such name.
  const std::vector<Case> cases = {
      {"fehlt", platform::errorFileNotFound},
      {"DATEI.TXT", 0},
      {"datei.txt\\mehr", 123},
      {"..", 123},
      {".", 123},
      {"", 123},
      {"..\\Ordner", 123},
      {"\\datei.txt", 123},
      {"C:\\Ordner", 123},
      {"unter/datei.txt", 123},
      {"da*ei.txt", 123},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(codeOf(platform::examine(*folder, test.name).error()), test.code);
  }
  // A missing folder on the way is not-found; a file on the way is no folder to walk through.
  auto missing = support::examineAt("C:\\fehlt\\datei.txt");
  EXPECT_EQ(codeOf(missing.error()), platform::errorFileNotFound);
  auto belowFile = support::examineAt("C:\\Ordner\\datei.txt\\mehr");
  ASSERT_FALSE(belowFile.ok());
  EXPECT_EQ(belowFile.error().text(), "umgeleiteter Ordner: C:\\Ordner\\datei.txt");
  auto file = platform::openChild(*folder, "datei.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(platform::asFolder(std::move(*file)).has_value()) << "a file is no folder";
  // The machine itself, asked through the file's handle as if it were a folder's.
  const platform::FolderHandle forced(file->handle.release());
  EXPECT_EQ(codeOf(platform::examine(forced, "x").error()), platform::errorPathNotFound)
      << "a file's handle has nothing below it";
}

TEST(SimFileSystem, IdentitiesAreUniqueAndFollowTheEntry) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\A\\eins.exe", "1"));
  ASSERT_TRUE(sim.files.writeFile("C:\\A\\zwei.exe", "1"));
  // Held before the fault below is set, so that it strikes the file's examination.
  support::HeldFolder a;
  ASSERT_FALSE(a.open("C:\\A").failed());
  const auto one = platform::examine(*a, "eins.exe");
  const auto two = platform::examine(*a, "zwei.exe");
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_FALSE(platform::sameFile(*one, *two)) << "same bytes, other file";
  EXPECT_EQ(one->identity.volumeSerial, 0x5EC0A1D2u);
  sim.machine.fail("GetFileInformationByHandle", platform::errorAccessDenied, sim::When::once());
  const auto unknown = platform::examine(*a, "eins.exe");
  ASSERT_TRUE(unknown.ok()) << "only the identity is missing";
  EXPECT_FALSE(platform::sameFile(*unknown, *one));

  ASSERT_TRUE(sim.files.createFolder("C:\\B"));
  ASSERT_TRUE(sim.files.rename("C:\\A\\eins.exe", "C:\\B\\umbenannt.exe"));
  ASSERT_TRUE(sim.files.writeFile("C:\\B\\umbenannt.exe", "neuer Inhalt"));
  const auto moved = support::examineAt("C:\\B\\umbenannt.exe");
  ASSERT_TRUE(moved.ok());
  EXPECT_TRUE(platform::sameFile(*one, *moved)) << "renamed and rewritten, still the same file";

  ASSERT_TRUE(sim.files.remove("C:\\A\\zwei.exe"));
  ASSERT_TRUE(sim.files.writeFile("C:\\A\\zwei.exe", "1"));
  const auto replaced = platform::examine(*a, "zwei.exe");
  ASSERT_TRUE(replaced.ok());
  EXPECT_FALSE(platform::sameFile(*two, *replaced)) << "a new file in the old place";
}

// NTFS lists by the ordinal order of upper-cased names, so "_" comes after every letter, which
// folding to lower case would put before them.
TEST(SimFileSystem, NamesKeepTheirSpellingAndListInNtfsOrder) {
  Simulated sim;
  for (const char* name : {"Zebra", "_unter", "äpfel", "berg", "Mitte", "ΣΊΣΥΦΟΣ"}) {
    ASSERT_TRUE(sim.files.writeFile(std::string("C:\\Liste\\") + name, "x"));
  }
  EXPECT_FALSE(sim.files.createFolder("C:\\Liste\\ÄPFEL")) << "a file of that name exists";
  auto volume = root();
  auto opened = platform::openChild(volume, "liste");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->information.name, "Liste");
  auto folder = platform::asFolder(std::move(*opened));
  ASSERT_TRUE(folder.has_value());
  std::vector<std::string> names;
  for (const auto& entry : platform::listFolder(*folder).entries) {
    names.push_back(entry.name);
  }
  EXPECT_THAT(names, ElementsAre("berg", "Mitte", "Zebra", "_unter", "äpfel", "ΣΊΣΥΦΟΣ"));
  ASSERT_TRUE(sim.files.rename("C:\\Liste\\Zebra", "C:\\Liste\\aal"));
  EXPECT_THAT(sim.files.list("C:\\Liste"),
              testing::Optional(ElementsAre("aal", "berg", "Mitte", "_unter", "äpfel", "ΣΊΣΥΦΟΣ")));
  EXPECT_TRUE(platform::examine(*folder, "σίσυφος").ok()) << "simple case folding";
}

TEST(SimFileSystem, FaultsStrikeOnlyTheirPathAndListingsKeepWhatWasRead) {
  Simulated sim;
  for (const char* name : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(sim.files.writeFile(std::string("C:\\Daten\\") + name, "x"));
  }
  ASSERT_TRUE(sim.files.createFolder("C:\\Anderes"));
  sim.machine.fail("NtCreateFile", platform::errorAccessDenied, sim::When::always(),
                   "c:\\DATEN\\b");
  sim.machine.fail("NtQueryDirectoryFile", platform::errorNotEnoughMemory, sim::When::onCall(3),
                   "C:\\Daten");
  auto volume = root();
  EXPECT_EQ(codeOf(support::examineAt("C:\\Daten\\b").error()), platform::errorAccessDenied);
  EXPECT_TRUE(support::examineAt("C:\\Daten\\a").ok());
  auto opened = platform::openChild(volume, "Daten");
  ASSERT_TRUE(opened.ok());
  auto folder = platform::asFolder(std::move(*opened));
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(codeOf(platform::examine(*folder, "b").error()), platform::errorAccessDenied)
      << "the subject is the full path, however the entry is reached";

  const auto partial = platform::listFolder(*folder);
  EXPECT_EQ(codeOf(partial.error), platform::errorNotEnoughMemory);
  ASSERT_EQ(partial.entries.size(), 2u);
  EXPECT_EQ(partial.entries[1].name, "b");

  EXPECT_TRUE(support::listAt("C:\\Anderes").error.ok());
}

TEST(SimFileSystem, ReadsStopAtTheLimitAndFailWhereTheFaultStrikes) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\gross.bin", std::string(200000, 'g')));
  ASSERT_TRUE(sim.files.createFolder("C:\\Ordner"));
  auto volume = root();
  auto file = platform::openForReading(volume, "gross.bin");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(platform::readAtMost(*file, 65537).bytes.size(), 65537u);
  EXPECT_EQ(platform::readAtMost(*file, 1u << 20).bytes.size(), 200000u);

  sim.machine.fail("ReadFile", platform::errorAccessDenied, sim::When::onCall(2), "C:\\gross.bin");
  const auto failed = platform::readAtMost(*file, 1u << 20);
  EXPECT_EQ(codeOf(failed.error), platform::errorAccessDenied);
  EXPECT_EQ(failed.bytes.size(), 65536u) << "the first chunk was read";

  auto folder = platform::openForReading(volume, "Ordner");
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(codeOf(platform::readAtMost(*folder, 10).error), 1u) << "ERROR_INVALID_FUNCTION";
}

TEST(SimFileSystem, AMomentCanSwapAFolderForAJunctionBetweenTwoOpens) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\Users\\u\\AppData\\Local\\Velmorant\\x", "x"));
  ASSERT_TRUE(sim.files.writeFile("C:\\Geheim\\secret.txt", "geheim"));
  sim.machine.at(
      "NtCreateFile",
      [&] {
        ASSERT_TRUE(sim.files.remove("C:\\Users\\u\\AppData\\Local"));
        ASSERT_TRUE(sim.files.createJunction("C:\\Users\\u\\AppData\\Local", "C:\\Geheim"));
      },
      sim::When::once(), "C:\\Users\\u\\AppData\\Local");
  auto volume = root();
  const auto folderBelow = [](const platform::FolderHandle& folder, std::string_view name) {
    auto opened = platform::openChild(folder, name);
    EXPECT_TRUE(opened.ok());
    auto plain = opened ? platform::asFolder(std::move(*opened)) : std::nullopt;
    EXPECT_TRUE(plain.has_value()) << name << " is a plain directory";
    return plain ? std::move(*plain) : platform::FolderHandle();
  };
  const auto users = folderBelow(volume, "Users");
  const auto user = folderBelow(users, "u");
  const auto appData = folderBelow(user, "AppData");
  auto local = platform::openChild(appData, "Local");
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local->information.reparseTag, platform::ioReparseTagMountPoint)
      << "the open saw the junction the moment put there";
  EXPECT_FALSE(platform::asFolder(std::move(*local)).has_value());
  // The machine itself, asked through the junction's handle as if it were a folder's.
  const platform::FolderHandle forced(local->handle.release());
  EXPECT_EQ(codeOf(platform::examine(forced, "secret.txt").error()), platform::errorFileNotFound);
}

TEST(SimFileSystem, AnOpenHandleOutlivesItsEntryAndDiesWithItsProcess) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\Tools\\weg.txt", "noch lesbar"));
  auto file = support::openForReadingAt("C:\\Tools\\weg.txt");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(sim.files.remove("C:\\Tools\\weg.txt"));
  EXPECT_EQ(platform::readAtMost(*file, 100).bytes, "noch lesbar");

  std::promise<std::uintptr_t> leaked;
  auto leakedRaw = leaked.get_future();
  sim.machine.registerProgram("C:\\Tools\\leak.exe", [&](const auto&) {
    auto opened = platform::openVolumeRoot("C:");
    leaked.set_value(opened ? opened->release() : 0);
    return 0;
  });
  const std::size_t before = sim.files.openHandles();
  auto finished = sim.machine.run({.imagePath = "C:\\Tools\\leak.exe"});
  ASSERT_TRUE(finished.ok());
  ASSERT_EQ(leakedRaw.wait_for(30s), std::future_status::ready);
  const auto raw = leakedRaw.get();
  ASSERT_NE(raw, 0u);
  EXPECT_EQ(sim.files.openHandles(), before) << "closed when its process ended";
  const platform::FolderHandle foreign(raw);
  EXPECT_EQ(codeOf(platform::examine(foreign, "Tools").error()), platform::errorInvalidHandle);
}

TEST(SimFileSystem, SnapshotLinesShowKindBytesAndIdentity) {
  Simulated sim;
  ASSERT_TRUE(sim.files.writeFile("C:\\S\\klein.txt", "hallo"));
  ASSERT_TRUE(sim.files.writeFile("C:\\S\\binaer.bin", std::string("\0\1\2", 3)));
  ASSERT_TRUE(sim.files.createJunction("C:\\S\\j", "C:\\Users"));
  const auto identity = [&](const char* path) {
    return std::to_string(sim.files.entry(path)->identity.fileIndex);
  };
  const auto before = sim.machine.snapshot();
  EXPECT_THAT(
      before.lines(),
      IsSupersetOf(std::vector<std::string>{
          "file C:\\S\\klein.txt size=5 bytes=\"hallo\" id=5EC0A1D2:" +
              identity("C:\\S\\klein.txt"),
          "file C:\\S\\binaer.bin size=3 fnv1a64=D949AA186C0C4928 id=5EC0A1D2:" +
              identity("C:\\S\\binaer.bin"),
          "junction C:\\S\\j directory target=\"C:\\Users\" id=5EC0A1D2:" + identity("C:\\S\\j"),
          "volume C: fixed serial=5EC0A1D2"}));

  const std::string id = identity("C:\\S\\klein.txt");
  ASSERT_TRUE(sim.files.rename("C:\\S\\klein.txt", "C:\\S\\Klein.TXT"));
  ASSERT_TRUE(sim.files.setAttributes("C:\\S\\Klein.TXT", platform::fileAttributeReadonly));
  const auto changes = sim::diff(before, sim.machine.snapshot());
  EXPECT_EQ(changes.text(),
            "- file C:\\S\\klein.txt size=5 bytes=\"hallo\" id=5EC0A1D2:" + id + "\n" +
                "+ file C:\\S\\Klein.TXT size=5 bytes=\"hallo\" attributes=0x01 id=5EC0A1D2:" + id +
                "\n");
}

}  // namespace
