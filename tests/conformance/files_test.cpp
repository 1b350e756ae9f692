// Folder handles as the program relies on them: walking from a volume root one element at a time,
// one name at a time in a held folder, examining without following, not-found codes, file
// identities, listings and bounded reads. Every test works in a fresh folder of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "conformance/environment.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "program/files_windows.h"
#include "support/walked.h"

namespace {

using platform::FileInformation;
using platform::FolderHandle;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

constexpr std::uint32_t errorInvalidName = 123;

using support::examineAt;

std::vector<std::string> namesOf(const std::vector<platform::DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return bytes;
}

// A folder holding:  a.txt ("alpha"),  Sub\inner.bin,  Empty\ .
class Files : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = conformance::scratchFolder();
    ASSERT_FALSE(scratch_.empty()) << "no scratch folder";
    ASSERT_TRUE(conformance::writeFile(at("a.txt"), "alpha"));
    ASSERT_TRUE(conformance::writeFile(at("Sub\\inner.bin"), std::string("\0\x01\x02", 3)));
    ASSERT_TRUE(conformance::createFolder(at("Empty")));
    auto held = folder_.open(scratch_);
    ASSERT_FALSE(held.failed()) << held.text();
  }
  void TearDown() override {
    folder_.close();
    EXPECT_TRUE(conformance::removeTree(scratch_));
  }

  std::string at(std::string_view name) const { return scratch_ + "\\" + std::string(name); }

  // The entry `name` (one element) of the folder held.
  FileInformation examined(std::string_view name) {
    auto information = platform::examine(*folder_, name);
    EXPECT_TRUE(information.ok()) << name << ": " << information.error().text();
    return information.ok() ? *information : FileInformation{};
  }

  // The entry at `relative` below the folder, its own folder reached by a walk.
  FileInformation examinedBelow(std::string_view relative) {
    auto information = examineAt(at(relative));
    EXPECT_TRUE(information.ok()) << relative << ": " << information.error().text();
    return information.ok() ? *information : FileInformation{};
  }

  // The folder held, or its subfolder `relative` reached by a walk.
  platform::Listing listed(std::string_view relative = {}) {
    return relative.empty() ? platform::listFolder(*folder_) : support::listAt(at(relative));
  }

  std::string scratch_;
  support::HeldFolder folder_;
};

TEST_F(Files, TheVolumeRootIsAFolderAndOnlyDriveDesignatorsNameOne) {
  auto root = platform::openVolumeRoot(scratch_.substr(0, 2));
  ASSERT_TRUE(root.ok()) << root.error().text();
  // Listed through its handle, with the scratch folder's first component among its folders.
  const auto listing = platform::listFolder(*root);
  EXPECT_TRUE(listing.error.ok()) << listing.error.text();
  const std::string first = scratch_.substr(3, scratch_.find('\\', 3) - 3);
  bool found = false;
  for (const auto& entry : listing.entries) {
    found = found || (entry.name == first && entry.isDirectory());
  }
  EXPECT_TRUE(found) << first;
  for (const char* drive : {"", "C", "CC", "C:\\", "C:x"}) {
    auto refused = platform::openVolumeRoot(drive);
    ASSERT_FALSE(refused.ok()) << drive;
    EXPECT_TRUE(base::hasWindowsCode(refused.error(), errorInvalidName))
        << drive << ": " << refused.error().text();
  }
}

TEST_F(Files, OpenChildOpensWhateverStandsThereAndReportsWhatItIs) {
  auto sub = platform::openChild(*folder_, "Sub");
  ASSERT_TRUE(sub.ok()) << sub.error().text();
  EXPECT_TRUE(sub->information.isPlainDirectory());
  EXPECT_EQ(sub->information.name, "Sub");
  auto subFolder = platform::asFolder(std::move(*sub));
  ASSERT_TRUE(subFolder.has_value());
  auto inner = platform::examine(*subFolder, "inner.bin");
  ASSERT_TRUE(inner.ok()) << inner.error().text();
  EXPECT_EQ(inner->size, 3u);

  // A file where a folder may be expected is opened and shown for what it is; refusing it is the
  // caller's decision.
  auto file = platform::openChild(*folder_, "a.txt");
  ASSERT_TRUE(file.ok()) << file.error().text();
  EXPECT_TRUE(file->information.isRegular());
  EXPECT_FALSE(file->information.isDirectory());
  EXPECT_EQ(file->information.size, 5u);
}

TEST_F(Files, OpenChildTakesExactlyOneElement) {
  for (const char* name : {"", ".", "..", "Sub\\inner.bin", "a.txt:stream", "C:"}) {
    auto refused = platform::openChild(*folder_, name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_FALSE(base::isFileNotFound(refused.error())) << name << ": " << refused.error().text();
  }
  auto missing = platform::openChild(*folder_, "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::hasWindowsCode(missing.error(), platform::errorFileNotFound))
      << missing.error().text();
}

// A missing entry is not-found in the folder held and in a folder a walk reaches; a missing folder
// on the way is not-found too, so callers can tell "not there" from a failure. A file on the way is
// no folder to walk through: refused, and not as a missing entry.
TEST_F(Files, NotFoundCodesTellAMissingEntryFromOtherFailures) {
  for (const std::string& path : {at("missing"), at("Sub\\missing")}) {
    auto examined = examineAt(path);
    ASSERT_FALSE(examined.ok()) << path;
    EXPECT_TRUE(base::hasWindowsCode(examined.error(), platform::errorFileNotFound))
        << "examine " << path << ": " << examined.error().text();
    auto opened = support::openForReadingAt(path);
    ASSERT_FALSE(opened.ok()) << path;
    EXPECT_TRUE(base::hasWindowsCode(opened.error(), platform::errorFileNotFound))
        << "openForReading " << path << ": " << opened.error().text();
  }
  for (const std::string& path : {at("missing\\leaf"), at("Sub\\missing\\leaf")}) {
    auto examined = examineAt(path);
    ASSERT_FALSE(examined.ok()) << path;
    EXPECT_TRUE(base::isFileNotFound(examined.error())) << path << ": " << examined.error().text();
  }
  auto belowFile = examineAt(at("a.txt\\leaf"));
  ASSERT_FALSE(belowFile.ok());
  EXPECT_EQ(belowFile.error().text(), "umgeleiteter Ordner: " + at("a.txt"));
  EXPECT_FALSE(base::isFileNotFound(belowFile.error()));
}

TEST_F(Files, ExamineReportsTheEntryItself) {
  const auto file = examined("a.txt");
  EXPECT_EQ(file.name, "a.txt");
  EXPECT_EQ(file.size, 5u);
  EXPECT_TRUE(file.isRegular());
  EXPECT_EQ(file.mode, 0u);
  EXPECT_EQ(file.attributes & platform::fileAttributeDirectory, 0u);
  EXPECT_NE(file.modified, 0);
  EXPECT_TRUE(file.identity.known);

  // Names are found without regard to letter case.
  EXPECT_TRUE(platform::sameFile(examined("A.TXT"), file));

  const auto nested = examinedBelow("Sub\\inner.bin");
  EXPECT_EQ(nested.name, "inner.bin");
  EXPECT_EQ(nested.size, 3u);
  EXPECT_TRUE(examined("Sub").isPlainDirectory());
}

// One name of an entry in the folder held, nothing else: not the folder itself ("." or ""), no
// way out of it, no path of several elements, no drive and no stream.
TEST_F(Files, OnlyOneEntryNameInTheFolderIsTaken) {
  for (const char* name :
       {"", ".", "..", "..\\a.txt", "Sub\\inner.bin", "Sub/inner.bin", "Sub\\..\\..\\a.txt",
        "\\a.txt", "C:\\a.txt", "C:a.txt", "a.txt:stream"}) {
    auto refused = platform::examine(*folder_, name);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_TRUE(base::hasWindowsCode(refused.error(), errorInvalidName))
        << name << ": " << refused.error().text();
    auto opened = platform::openForReading(*folder_, name);
    ASSERT_FALSE(opened.ok()) << name;
    EXPECT_TRUE(base::hasWindowsCode(opened.error(), errorInvalidName))
        << name << ": " << opened.error().text();
  }
}

TEST_F(Files, IdentitiesAreStableAcrossOpensAndDistinctBetweenEntries) {
  const auto first = examined("a.txt");
  program::FolderWalk again;
  auto folder = again.open(scratch_);
  ASSERT_TRUE(folder.ok()) << folder.error().text();
  auto second = platform::examine(**folder, "a.txt");
  ASSERT_TRUE(second.ok()) << second.error().text();
  auto child = platform::openChild(*folder_, "a.txt");
  ASSERT_TRUE(child.ok()) << child.error().text();
  EXPECT_TRUE(platform::sameFile(first, *second));
  EXPECT_TRUE(platform::sameFile(first, child->information));
  // A file opened for reading is examined on that handle, as what it reads.
  auto reading = platform::openForReading(*folder_, "a.txt");
  ASSERT_TRUE(reading.ok()) << reading.error().text();
  auto read = platform::examineOpened(*reading);
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(platform::sameFile(first, *read));
  EXPECT_TRUE(read->isRegular());
  EXPECT_EQ(read->size, 5u);
  EXPECT_EQ(read->name, "");

  const auto inner = examinedBelow("Sub\\inner.bin");
  const auto sub = examined("Sub");
  const auto empty = examined("Empty");
  EXPECT_FALSE(platform::sameFile(first, inner));
  EXPECT_FALSE(platform::sameFile(sub, empty));
  EXPECT_FALSE(platform::sameFile(sub, inner));

  FileInformation unknown = first;
  unknown.identity.known = false;
  EXPECT_FALSE(platform::sameFile(unknown, unknown));
  EXPECT_FALSE(platform::sameFile(unknown, first));
}

TEST_F(Files, AListingHoldsEveryEntryOnceWithoutDotEntries) {
  const auto top = listed();
  EXPECT_TRUE(top.error.ok()) << top.error.text();
  EXPECT_THAT(namesOf(top.entries), UnorderedElementsAre("a.txt", "Sub", "Empty"));
  for (const auto& entry : top.entries) {
    EXPECT_EQ(entry.isDirectory(), entry.name != "a.txt") << entry.name;
    EXPECT_EQ(entry.mode & ~platform::modeDirectory, 0u) << entry.name;
  }
  // The handle held lists from the start again each time: a second look sees every entry.
  const auto again = listed();
  EXPECT_TRUE(again.error.ok()) << again.error.text();
  EXPECT_THAT(namesOf(again.entries), UnorderedElementsAre("a.txt", "Sub", "Empty"));

  const auto sub = listed("Sub");
  EXPECT_TRUE(sub.error.ok()) << sub.error.text();
  EXPECT_THAT(namesOf(sub.entries), ElementsAre("inner.bin"));

  const auto empty = listed("Empty");
  EXPECT_TRUE(empty.error.ok()) << empty.error.text();
  EXPECT_THAT(empty.entries, ElementsAre());
}

// NTFS keeps a folder's names sorted by their UTF-16 units after upper-casing, so "_" follows the
// letters of either case.
TEST_F(Files, AListingComesInTheOrderOfUpperCasedNames) {
  for (const char* name : {"zeta", "_unter", "Beta", "alpha", "a1"}) {
    ASSERT_TRUE(conformance::writeFile(at(std::string("Order\\") + name), "")) << name;
  }
  const auto order = listed("Order");
  EXPECT_TRUE(order.error.ok()) << order.error.text();
  EXPECT_THAT(namesOf(order.entries), ElementsAre("a1", "alpha", "Beta", "zeta", "_unter"));
}

TEST_F(Files, ALargeFolderListsCompletelyInOneCall) {
  // Long names make the listing far larger than one read of the directory.
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    std::string name = "entry-" + std::to_string(i) + "-" + std::string(100, 'x') + ".dat";
    ASSERT_TRUE(conformance::writeFile(at("Many\\" + name), ""));
    expected.push_back(std::move(name));
  }
  const auto many = listed("Many");
  EXPECT_TRUE(many.error.ok()) << many.error.text();
  EXPECT_THAT(namesOf(many.entries), testing::UnorderedElementsAreArray(expected));
}

TEST_F(Files, ReadAtMostStopsAtTheLimitOrTheEnd) {
  const std::string large = pattern(70000);
  ASSERT_TRUE(conformance::writeFile(at("large.bin"), large));
  ASSERT_TRUE(conformance::writeFile(at("empty.bin"), ""));
  struct Case {
    const char* name;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"a.txt", 0, ""},
      {"a.txt", 4, "alph"},
      {"a.txt", 5, "alpha"},
      {"a.txt", 100, "alpha"},
      {"empty.bin", 10, ""},
      {"large.bin", 65536, large.substr(0, 65536)},
      {"large.bin", 65537, large.substr(0, 65537)},
      {"large.bin", 1 << 20, large},
  };
  for (const auto& c : cases) {
    auto file = platform::openForReading(*folder_, c.name);
    ASSERT_TRUE(file.ok()) << c.name << ": " << file.error().text();
    auto read = platform::readAtMost(*file, c.limit);
    EXPECT_TRUE(read.error.ok()) << c.name << ": " << read.error.text();
    EXPECT_EQ(read.bytes.size(), c.expected.size()) << c.name << " limit " << c.limit;
    EXPECT_TRUE(read.bytes == c.expected) << c.name << " limit " << c.limit;
    // Each read starts at the beginning of the file.
    auto again = platform::readAtMost(*file, c.limit);
    EXPECT_TRUE(again.bytes == c.expected) << c.name << " read again";
  }
}

// The Lstat rule on the numbers the file system reports. Tags and the name-surrogate bit as the
// "Reparse Point Tags" and IsReparseTagNameSurrogate documentation give them.
TEST(FileMode, MarksFollowAttributesReparseTagAndHandleType) {
  using platform::HandleFileType;
  constexpr std::uint32_t directory = platform::fileAttributeDirectory;
  constexpr std::uint32_t reparse = platform::fileAttributeReparsePoint;
  struct Case {
    const char* what;
    std::uint32_t attributes;
    std::uint32_t tag;
    HandleFileType type;
    std::uint32_t mode;
  };
  const Case cases[] = {
      {"file", platform::fileAttributeArchive, 0, HandleFileType::disk, 0},
      {"folder", directory, 0, HandleFileType::disk, platform::modeDirectory},
      {"tag without reparse attribute is extended-attribute size", platform::fileAttributeArchive,
       platform::ioReparseTagSymlink, HandleFileType::disk, 0},
      {"file symlink", reparse, platform::ioReparseTagSymlink, HandleFileType::disk,
       platform::modeSymlink},
      {"folder symlink", directory | reparse, platform::ioReparseTagSymlink, HandleFileType::disk,
       platform::modeSymlink},
      {"junction", directory | reparse, platform::ioReparseTagMountPoint, HandleFileType::disk,
       platform::modeIrregular},
      {"cloud placeholder folder", directory | reparse, platform::ioReparseTagCloudFiles,
       HandleFileType::disk, platform::modeDirectory | platform::modeIrregular},
      {"deduplicated file", reparse, platform::ioReparseTagDedup, HandleFileType::disk, 0},
      {"AF_UNIX socket", reparse, platform::ioReparseTagAfUnix, HandleFileType::disk,
       platform::modeSocket},
      {"unknown tag", reparse, 0x00001234, HandleFileType::disk, platform::modeIrregular},
      {"named pipe", 0, 0, HandleFileType::pipe, platform::modeNamedPipe},
      {"character device", 0, 0, HandleFileType::character, platform::modeCharDevice},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::modeOf(c.attributes, c.tag, c.type), c.mode) << c.what;
  }
}

// Links and other reparse points, examined and listed without being followed: the entry itself is
// reported ("FILE_OPEN_REPARSE_POINT" of NtCreateFile; tags as in "Reparse Point Tags"; in a
// listing the EaSize field carries the tag of a reparse point, per FILE_FULL_DIR_INFORMATION).
TEST_F(Files, ReparsePointsAreReportedNeverFollowed) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::createSymbolicLink(at("file-link"), at("a.txt"), false));
  ASSERT_TRUE(conformance::createSymbolicLink(at("folder-link"), at("Sub"), true));
  ASSERT_TRUE(conformance::createJunction(at("junction"), at("Sub")));
  ASSERT_TRUE(
      conformance::createReparsePoint(at("placeholder"), platform::ioReparseTagCloudFiles, true));
  struct Case {
    const char* name;
    std::uint32_t mode;
  };
  const Case cases[] = {
      {"file-link", platform::modeSymlink},
      {"folder-link", platform::modeSymlink},
      {"junction", platform::modeIrregular},
      {"placeholder", platform::modeDirectory | platform::modeIrregular},
  };
  const auto top = listed();
  EXPECT_TRUE(top.error.ok()) << top.error.text();
  for (const auto& c : cases) {
    const auto information = examined(c.name);
    EXPECT_EQ(information.mode, c.mode) << c.name;
    EXPECT_FALSE(information.isPlainDirectory()) << c.name;
    EXPECT_FALSE(information.isRegular()) << c.name;
    auto child = platform::openChild(*folder_, c.name);
    ASSERT_TRUE(child.ok()) << c.name << ": " << child.error().text();
    EXPECT_EQ(child->information.mode, c.mode) << c.name;
    bool listedOnce = false;
    for (const auto& entry : top.entries) {
      if (entry.name != c.name) continue;
      EXPECT_FALSE(listedOnce) << c.name;
      listedOnce = true;
      EXPECT_EQ(entry.mode, c.mode) << c.name;
    }
    EXPECT_TRUE(listedOnce) << c.name;
  }
  // The link's own entry is examined, not the file it points to.
  EXPECT_FALSE(platform::sameFile(examined("file-link"), examined("a.txt")));
  // A walk never passes a link, even to a target inside the folder.
  for (const char* name : {"junction", "folder-link"}) {
    auto through = examineAt(at(std::string(name) + "\\inner.bin"));
    ASSERT_FALSE(through.ok()) << name;
    EXPECT_EQ(through.error().text(), "umgeleiteter Ordner: " + at(name));
  }
}

}  // namespace
