// Quick-support identification: the published file and the file with one configuration block are
// recognised by their bytes under any name on fixed and removable drives; every other file, every
// other place and every change to the proven bytes is refused, the cheap refusals before any read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sha256.h"
#include "platform/sim/machine.h"
#include "program/quick_support_windows.h"
#include "support/quick_support_file.h"
#include "nothing_left_open.h"

namespace {

constexpr std::uint32_t accessDenied = 5;
constexpr std::size_t blockLimit = 16384;

std::string hexDigest(std::string_view bytes) {
  auto hash = platform::Sha256::create();
  EXPECT_TRUE(hash);
  EXPECT_FALSE(hash->update(bytes).failed());
  auto digest = hash->finish();
  EXPECT_TRUE(digest);
  std::string text;
  constexpr std::string_view digits = "0123456789abcdef";
  for (const auto byte : *digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// The identification pair derived from a published file, as a build would fix it.
program::QuickSupportIdentity identityOf(const std::string& published) {
  return {published.size(), hexDigest(published)};
}

struct Published {
  support::QuickSupportShape shape;
  std::string bytes = support::publishedQuickSupportFile(shape);
  program::QuickSupportIdentity identity = identityOf(bytes);

  std::string withBlock(std::size_t length) const {
    return support::withConfigurationBlock(bytes, shape.peOffset, length);
  }
  std::size_t sizeField() const { return shape.peOffset + support::certificateSizeField; }
};

TEST(QuickSupportBytes, AcceptsThePublishedFileWithOrWithoutOneBlock) {
  const Published published;
  EXPECT_TRUE(program::quickSupportBytes(published.bytes, published.identity));
  EXPECT_TRUE(program::quickSupportBytes(published.withBlock(32), published.identity));
  EXPECT_TRUE(program::quickSupportBytes(published.withBlock(blockLimit), published.identity));
  EXPECT_FALSE(program::quickSupportBytes(published.withBlock(blockLimit + 1), published.identity));
  EXPECT_FALSE(program::quickSupportBytes(published.bytes.substr(0, published.bytes.size() - 1),
                                          published.identity));
}

TEST(QuickSupportBytes, RefusesAMalformedBlock) {
  const Published published;
  const std::size_t base = published.bytes.size();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  {
    auto bytes = published.withBlock(64);
    support::putLittleEndian(bytes, base, 63, 4);
    cases.push_back({"dwLength one less than the block", bytes});
  }
  {
    auto bytes = published.withBlock(64);
    bytes.replace(bytes.size() - 25, 17, std::string("VELMORANT-CONFIG") + 't');
    cases.push_back({"tag one byte early", bytes});
  }
  {
    auto bytes = published.withBlock(64);
    support::putLittleEndian(bytes, base + 4, 0x0100, 2);
    cases.push_back({"revision 1.0", bytes});
  }
  {
    auto bytes = published.withBlock(64);
    support::putLittleEndian(bytes, base + 6, 0x0002, 2);
    cases.push_back({"certificate type of a signature", bytes});
  }
  cases.push_back({"31 bytes", published.withBlock(31)});
  {
    auto bytes = published.bytes + std::string(64, 'x');
    cases.push_back({"bytes appended without enlarging the table", bytes});
  }
  for (const auto& c : cases) {
    EXPECT_FALSE(program::quickSupportBytes(c.bytes, published.identity)) << c.what;
  }
}

TEST(QuickSupportBytes, RefusesEveryChangedByteOutsideTheTableSizeField) {
  const Published published;
  const std::size_t sizeField = published.sizeField();
  for (std::size_t offset = 0; offset < published.bytes.size(); ++offset) {
    if (offset >= sizeField && offset < sizeField + 4) continue;
    auto changed = published.bytes;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
    ASSERT_FALSE(program::quickSupportBytes(changed, published.identity)) << offset;
  }
  // The size field itself is covered by the table's span instead of the digest.
  auto changed = published.bytes;
  changed[sizeField] = static_cast<char>(changed[sizeField] ^ 0x01);
  EXPECT_FALSE(program::quickSupportBytes(changed, published.identity));
}

TEST(QuickSupportBytes, HoldsTheHeaderBounds) {
  struct Case {
    std::uint32_t peOffset;
    bool accepted;
  };
  for (const auto& c : {Case{64, true}, Case{4096, true}, Case{63, false}, Case{4097, false}}) {
    Published published{{.size = 8192, .peOffset = c.peOffset, .certificateSize = 1024}};
    EXPECT_EQ(program::quickSupportBytes(published.bytes, published.identity), c.accepted)
        << c.peOffset;
  }

  const Published published;
  const std::size_t e = published.shape.peOffset;
  auto pe32 = published.bytes;
  support::putLittleEndian(pe32, e + 24, 0x010B, 2);
  EXPECT_FALSE(program::quickSupportBytes(pe32, identityOf(pe32)));

  // A certificate table that starts inside the headers, and one that starts at the very end.
  Published early{{.size = 8192, .peOffset = 128, .certificateSize = 8192 - 128 - 175}};
  EXPECT_FALSE(program::quickSupportBytes(early.bytes, early.identity));
  Published lowest{{.size = 8192, .peOffset = 128, .certificateSize = 8192 - 128 - 176}};
  EXPECT_TRUE(program::quickSupportBytes(lowest.bytes, lowest.identity));
  auto emptyTable = published.bytes;
  support::putLittleEndian(emptyTable, e + support::certificateOffsetField, 8192, 4);
  support::putLittleEndian(emptyTable, e + support::certificateSizeField, 0, 4);
  EXPECT_FALSE(program::quickSupportBytes(emptyTable, identityOf(emptyTable)));
}

TEST(QuickSupportBytes, NeverReadsOutsideShortData) {
  const std::vector<std::string> shortData = {"", "M", "MZ",
                                              std::string("MZ") + std::string(62, '\0')};
  for (const auto& data : shortData) {
    EXPECT_FALSE(program::quickSupportBytes(data, {0, std::string(64, '0')}));
  }
  std::string header(100, '\0');
  header[0] = 'M';
  header[1] = 'Z';
  support::putLittleEndian(header, 60, 64, 4);
  header.replace(64, 4, std::string_view("PE\0\0", 4));
  EXPECT_FALSE(program::quickSupportBytes(header, {0, std::string(64, '0')}));
}

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::FileSystemEditor files = machine.fileSystem();
  Published published;
};

TEST(SignedQuickSupport, RecognisesTheFileUnderAnyNameOnFixedAndRemovableDrives) {
  Simulated simulated;
  ASSERT_TRUE(simulated.files.addVolume('E', sim::DriveType::removable, 0xE0E0));
  const std::vector<std::string> paths = {
      "C:\\Users\\u1\\Downloads\\Fernwartung (1).exe",
      "E:\\support.exe",
      "c:/Users/u1/Downloads/../Downloads/./mit Block.exe",
  };
  ASSERT_TRUE(simulated.files.writeFile(paths[0], simulated.published.bytes));
  ASSERT_TRUE(simulated.files.writeFile(paths[1], simulated.published.bytes));
  ASSERT_TRUE(simulated.files.writeFile("C:\\Users\\u1\\Downloads\\mit Block.exe",
                                        simulated.published.withBlock(48)));
  for (const auto& path : paths) {
    EXPECT_TRUE(program::signedQuickSupport(path, simulated.published.identity)) << path;
  }
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(SignedQuickSupport, RefusesOtherDrivesPathsAndLinks) {
  Simulated simulated;
  const auto& bytes = simulated.published.bytes;
  struct Volume {
    char letter;
    sim::DriveType type;
  };
  for (const auto& volume :
       {Volume{'N', sim::DriveType::remote}, Volume{'R', sim::DriveType::cdrom},
        Volume{'T', sim::DriveType::ramdisk}, Volume{'U', sim::DriveType::unknown}}) {
    ASSERT_TRUE(simulated.files.addVolume(volume.letter, volume.type, 0x1000));
    const std::string path = std::string(1, volume.letter) + ":\\support.exe";
    ASSERT_TRUE(simulated.files.writeFile(path, bytes));
    EXPECT_FALSE(program::signedQuickSupport(path, simulated.published.identity)) << path;
  }
  ASSERT_TRUE(simulated.files.writeFile("C:\\Tools\\support.exe", bytes));
  ASSERT_TRUE(
      simulated.files.createSymbolicLink("C:\\Tools\\link.exe", "C:\\Tools\\support.exe", false));
  ASSERT_TRUE(simulated.files.createJunction("C:\\Umweg", "C:\\Tools"));
  for (const char* path :
       {"C:\\Tools\\link.exe", "C:\\Umweg\\support.exe", "\\\\server\\share\\support.exe",
        "\\\\?\\C:\\Tools\\support.exe", "C:Tools\\support.exe", "\\Tools\\support.exe",
        "support.exe", "Z:\\support.exe", "C:\\", "C:\\Tools"}) {
    EXPECT_FALSE(program::signedQuickSupport(path, simulated.published.identity)) << path;
  }
  EXPECT_TRUE(program::signedQuickSupport("C:\\Tools\\support.exe", simulated.published.identity));
}

TEST(SignedQuickSupport, ReadsNoFileOfAnotherSize) {
  Simulated simulated;
  const auto& bytes = simulated.published.bytes;
  ASSERT_TRUE(simulated.files.writeFile("C:\\Tools\\short.exe", bytes.substr(1)));
  ASSERT_TRUE(
      simulated.files.writeFile("C:\\Tools\\long.exe", bytes + std::string(blockLimit + 1, 'x')));
  EXPECT_FALSE(program::signedQuickSupport("C:\\Tools\\short.exe", simulated.published.identity));
  EXPECT_FALSE(program::signedQuickSupport("C:\\Tools\\long.exe", simulated.published.identity));
  EXPECT_EQ(simulated.machine.calls("ReadFile"), 0u);
}

// Another program swaps the file examined for another right after its examination, even for a
// copy of the genuine bytes: the file opened for reading is not the one examined, so it is refused.
TEST(SignedQuickSupport, RefusesAFileSwappedBetweenItsExaminationAndItsRead) {
  Simulated simulated;
  const std::string path = "C:\\Tools\\support.exe";
  ASSERT_TRUE(simulated.files.writeFile(path, simulated.published.bytes));
  simulated.machine.at(
      "GetFileInformationByHandle",
      [&] {
        ASSERT_TRUE(simulated.files.rename(path, "C:\\Tools\\alt.exe"));
        ASSERT_TRUE(simulated.files.writeFile(path, simulated.published.bytes));
      },
      sim::When::once(), path);
  EXPECT_FALSE(program::signedQuickSupport(path, simulated.published.identity));
  EXPECT_TRUE(program::signedQuickSupport(path, simulated.published.identity));
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(SignedQuickSupport, RefusesAFileThatGrewOrCannotBeRead) {
  Simulated simulated;
  const std::string path = "C:\\Tools\\support.exe";
  const auto grown = simulated.published.withBlock(blockLimit) + "x";
  ASSERT_TRUE(simulated.files.writeFile(path, simulated.published.bytes));
  simulated.machine.at(
      "ReadFile", [&] { simulated.files.writeFile(path, grown); }, sim::When::once(), path);
  EXPECT_FALSE(program::signedQuickSupport(path, simulated.published.identity));

  ASSERT_TRUE(simulated.files.writeFile(path, simulated.published.bytes));
  simulated.machine.fail("ReadFile", accessDenied, sim::When::once(), path);
  EXPECT_FALSE(program::signedQuickSupport(path, simulated.published.identity));
  EXPECT_TRUE(program::signedQuickSupport(path, simulated.published.identity));
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

}  // namespace
