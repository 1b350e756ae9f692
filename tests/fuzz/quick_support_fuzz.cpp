// The bytes of an executable that may be the published quick-support program. Each input edits
// the published file (a configuration block of some length appended, then single bytes changed
// anywhere), and the identification must agree with what the rules make of the edited file,
// worked out here without any hashing: the first B bytes are the published ones apart from the
// certificate table size, that size reaches the end, and an appended block is well formed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/sha256.h"
#include "program/quick_support_windows.h"
#include "support/quick_support_file.h"

namespace {

constexpr std::uint32_t peOffset = 128;
constexpr std::size_t sizeField = peOffset + support::certificateSizeField;

struct Published {
  std::string bytes;
  program::QuickSupportIdentity identity;
};

const Published& published() {
  static const Published file = [] {
    Published made{support::publishedQuickSupportFile({.peOffset = peOffset}), {}};
    auto hash = platform::Sha256::create();
    FUZZ_CHECK(hash.ok());
    FUZZ_CHECK(!hash->update(made.bytes).failed());
    auto digest = hash->finish();
    FUZZ_CHECK(digest.ok());
    constexpr std::string_view digits = "0123456789abcdef";
    for (const auto byte : *digest) {
      made.identity.digest += digits[byte >> 4];
      made.identity.digest += digits[byte & 0xF];
    }
    made.identity.baseSize = made.bytes.size();
    return made;
  }();
  return file;
}

class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  std::uint32_t take(std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width && !bytes_.empty(); ++i) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_.front())) << (8 * i);
      bytes_.remove_prefix(1);
    }
    return value;
  }

 private:
  std::string_view bytes_;
};

std::uint32_t readU32(std::string_view data, std::size_t offset) {
  return support::readLittleEndian32(data, offset);
}

// The rules of the identification, applied to a file that only differs from the published one
// where the edits put it.
bool genuine(std::string_view data) {
  const std::string& original = published().bytes;
  const std::size_t base = original.size();
  if (data.size() < base || data.size() - base > program::quickSupportBlockLimit) return false;
  for (std::size_t i = 0; i < base; ++i) {
    if (i >= sizeField && i < sizeField + 4) continue;
    if (data[i] != original[i]) return false;
  }
  const std::uint64_t certificate = readU32(original, peOffset + support::certificateOffsetField);
  if (certificate + readU32(data, sizeField) != data.size()) return false;
  if (data.size() == base) return true;
  const std::size_t block = data.size() - base;
  // Revision 2.0 and type 0xBAE1, little-endian.
  constexpr std::string_view header("\x00\x02\xE1\xBA", 4);
  return block >= 32 && readU32(data, base) == block && data.substr(base + 4, 4) == header &&
         data.substr(data.size() - 24, 16) == "VELMORANT-CONFIG";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(fuzz::asText(data, size));
  std::string file = published().bytes;
  // A block length up to a little past the limit; from 24 bytes on it is laid out as a block.
  const std::size_t block = input.take(2) % (program::quickSupportBlockLimit + 64);
  if (block >= 24) {
    file = support::withConfigurationBlock(file, peOffset, block);
  } else {
    file.append(block, 'c');
  }
  while (!input.empty()) {
    const std::size_t at = input.take(2) % file.size();
    file[at] = static_cast<char>(input.take(1));
  }
  FUZZ_CHECK(program::quickSupportBytes(file, published().identity) == genuine(file));
  return 0;
}
