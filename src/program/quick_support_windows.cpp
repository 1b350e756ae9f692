#include "program/quick_support_windows.h"

#include <array>
#include <optional>

#include "build_settings.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sha256.h"
#include "program/files_windows.h"

namespace program {
namespace {

constexpr std::uint32_t peSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t pe32PlusMagic = 0x020B;
constexpr std::uint16_t certificateRevision2 = 0x0200;
constexpr std::uint16_t configurationBlockType = 0xBAE1;
constexpr std::string_view configurationTag = "VELMORANT-CONFIG";
// Where the tag ends before the end of a block: an 8-byte trailer follows it.
constexpr std::uint64_t tagTrailer = 8;
constexpr std::uint64_t minimumBlock = 32;
constexpr std::uint64_t lowestPeOffset = 64;
constexpr std::uint64_t highestPeOffset = 4096;
constexpr std::uint64_t peOffsetField = 60;
constexpr std::uint64_t magicOffset = 24;
constexpr std::uint64_t certificateOffsetField = 168;
constexpr std::uint64_t certificateSizeField = 172;
constexpr std::uint64_t afterCertificateEntry = 176;

// Little-endian integers, read only where they lie wholly inside the data.
std::optional<std::uint32_t> littleEndian(std::string_view data, std::uint64_t offset,
                                          std::size_t width) {
  if (offset > data.size() || data.size() - offset < width) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = width; i > 0; --i) {
    value =
        (value << 8) | static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + i - 1]));
  }
  return value;
}
std::optional<std::uint32_t> u32(std::string_view data, std::uint64_t offset) {
  return littleEndian(data, offset, 4);
}
std::optional<std::uint32_t> u16(std::string_view data, std::uint64_t offset) {
  return littleEndian(data, offset, 2);
}

bool validBlock(std::string_view data, std::uint64_t base) {
  const std::uint64_t length = data.size();
  const std::uint64_t block = length - base;
  if (block < minimumBlock) return false;
  if (u32(data, base) != block) return false;
  if (u16(data, base + 4) != certificateRevision2) return false;
  if (u16(data, base + 6) != configurationBlockType) return false;
  const std::uint64_t tagAt = length - tagTrailer - configurationTag.size();
  return data.substr(tagAt, configurationTag.size()) == configurationTag;
}

std::string lowerHex(const platform::Sha256Digest& digest) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  for (const auto byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// The digest of the published file this data claims to be: its first `base` bytes with the
// certificate table size put back to what it was before a block was appended.
std::optional<std::string> publishedDigest(std::string_view data, std::uint64_t peOffset,
                                           std::uint64_t certificateOffset, std::uint64_t base) {
  const std::uint64_t originalSize = base - certificateOffset;
  if (originalSize > UINT32_MAX) return std::nullopt;
  std::array<char, 4> sizeField{};
  for (std::size_t i = 0; i < sizeField.size(); ++i) {
    sizeField[i] = static_cast<char>((originalSize >> (8 * i)) & 0xFF);
  }
  auto hash = platform::Sha256::create();
  if (!hash) return std::nullopt;
  const std::uint64_t sizeAt = peOffset + certificateSizeField;
  const std::uint64_t restAt = peOffset + afterCertificateEntry;
  if (hash->update(data.substr(0, sizeAt)).failed()) return std::nullopt;
  if (hash->update(std::string_view(sizeField.data(), sizeField.size())).failed())
    return std::nullopt;
  if (hash->update(data.substr(restAt, base - restAt)).failed()) return std::nullopt;
  auto digest = hash->finish();
  if (!digest) return std::nullopt;
  return lowerHex(*digest);
}

}  // namespace

const QuickSupportIdentity& publishedQuickSupport() {
  static const QuickSupportIdentity identity{settings::quickSupportBaseSize,
                                             std::string(settings::quickSupportDigest)};
  return identity;
}

bool quickSupportBytes(std::string_view data, const QuickSupportIdentity& identity) {
  const std::uint64_t length = data.size();
  const std::uint64_t base = identity.baseSize;
  if (length < base || length - base > quickSupportBlockLimit) return false;
  if (data.substr(0, 2) != "MZ") return false;
  const auto peOffset = u32(data, peOffsetField);
  if (!peOffset || *peOffset < lowestPeOffset || *peOffset > highestPeOffset) return false;
  if (u32(data, *peOffset) != peSignature) return false;
  if (u16(data, *peOffset + magicOffset) != pe32PlusMagic) return false;
  const auto certificateOffset = u32(data, *peOffset + certificateOffsetField);
  const auto certificateSize = u32(data, *peOffset + certificateSizeField);
  if (!certificateOffset || !certificateSize) return false;
  if (*certificateOffset < *peOffset + afterCertificateEntry || *certificateOffset >= base) {
    return false;
  }
  if (std::uint64_t{*certificateOffset} + *certificateSize != length) return false;
  if (length > base && !validBlock(data, base)) return false;
  const auto digest = publishedDigest(data, *peOffset, *certificateOffset, base);
  return digest && *digest == identity.digest;
}

bool signedQuickSupport(std::string_view path, const QuickSupportIdentity& identity) {
  const std::string_view volume = base::winpath::volumeName(path);
  if (volume.size() != 2 || volume[1] != ':' || !base::winpath::isDriveAbsolute(path)) {
    return false;
  }
  const std::string root = std::string(volume) + "\\";
  const auto type = platform::driveType(root);
  if (type != platform::driveRemovable && type != platform::driveFixed) return false;

  const std::string cleaned = base::winpath::clean(path);
  const std::string_view below = std::string_view(cleaned).substr(root.size());
  if (below.empty()) return false;
  FolderWalk walk;
  auto folder = walk.open(base::winpath::parent(cleaned));
  if (!folder) return false;
  const std::string leaf = base::winpath::lastElement(cleaned);

  // The size from one examination of the entry itself, before anything is opened for reading.
  auto entry = platform::examine(**folder, leaf);
  if (!entry || !entry->isRegular()) return false;
  if (entry->size < identity.baseSize || entry->size - identity.baseSize > quickSupportBlockLimit) {
    return false;
  }
  auto file = platform::openForReading(**folder, leaf);
  if (!file) return false;
  // What is read must be the file examined, not one swapped in under its name in between.
  auto opened = platform::examineOpened(*file);
  if (!opened || !opened->isRegular() || !platform::sameFile(*entry, *opened)) return false;
  // One byte beyond the window, so that a file that grew since its examination is refused.
  const std::uint64_t limit = identity.baseSize + quickSupportBlockLimit + 1;
  if (limit > SIZE_MAX) return false;
  auto read = platform::readAtMost(*file, static_cast<std::size_t>(limit));
  if (read.error.failed()) return false;
  return quickSupportBytes(read.bytes, identity);
}

bool QuickSupportScreen::genuine(std::string_view path) {
  std::string key = base::foldCase(base::winpath::clean(path));
  if (refused_.contains(key)) return false;
  if (signedQuickSupport(path, identity_)) return true;
  refused_.insert(std::move(key));
  return false;
}

}  // namespace program
