// SHA-256 against the FIPS 180-4 example messages, whole and in uneven pieces.

#include <gtest/gtest.h>

#include <string>

#include "platform/sha256.h"

namespace {

std::string hex(const platform::Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const auto byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// The digest of `message` fed in pieces of `piece` bytes (0: all at once).
std::string digestOf(std::string_view message, std::size_t piece = 0) {
  auto hash = platform::Sha256::create();
  if (!hash) return "create: " + hash.error().text();
  const std::size_t step = piece == 0 ? message.size() : piece;
  for (std::size_t offset = 0; offset < message.size(); offset += step) {
    if (auto error = hash->update(message.substr(offset, step)); error.failed())
      return "update: " + error.text();
  }
  auto digest = hash->finish();
  if (!digest) return "finish: " + digest.error().text();
  return hex(*digest);
}

struct Vector {
  std::string message;
  const char* digest;
};

const Vector vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, ExampleMessagesWholeAndInPieces) {
  for (const auto& vector : vectors) {
    SCOPED_TRACE(vector.message.substr(0, 20) + " (" + std::to_string(vector.message.size()) +
                 " bytes)");
    EXPECT_EQ(digestOf(vector.message), vector.digest);
    // Pieces that end inside, exactly at and across the 64-byte blocks.
    for (const std::size_t piece : {1u, 63u, 64u, 65u, 4097u}) {
      EXPECT_EQ(digestOf(vector.message, piece), vector.digest) << "pieces of " << piece;
    }
  }
}

TEST(Sha256, IsSpentAfterFinishing) {
  auto hash = platform::Sha256::create();
  ASSERT_TRUE(hash.ok()) << hash.error().text();
  ASSERT_TRUE(hash->update("abc").ok());
  ASSERT_TRUE(hash->finish().ok());
  EXPECT_FALSE(hash->update("d").ok());
  EXPECT_FALSE(hash->finish().ok());
}

}  // namespace
