#pragma once
// UTF-8 is the program's text, UTF-16 is Windows' text. Text handed to Windows must convert
// exactly (a NUL would silently cut a name short, a guessed character could name another file);
// text coming back from Windows, or bytes shown to the user, convert lossily with U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

inline constexpr char32_t replacementCharacter = U'\uFFFD';

// Fails on a NUL character and on anything that is not well-formed UTF-8.
Result<std::u16string> toUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Each byte that does not start a well-formed character becomes one U+FFFD.
std::u32string decodeUtf8Lossy(std::string_view utf8);
// Surrogates and values above U+10FFFF become U+FFFD.
std::string encodeUtf8(std::u32string_view codePoints);
void appendUtf8(std::string& out, char32_t codePoint);

enum class Utf8Status {
  complete,    // a well-formed character
  invalid,     // the first byte starts no well-formed character; length is 1
  incomplete,  // the well-formed beginning of a character, cut off by the end of the bytes
};

struct Utf8Sequence {
  Utf8Status status;
  char32_t codePoint;  // only for complete sequences
  std::size_t length;  // bytes taken from the start
};

// The character at the start of `bytes`; empty bytes are an incomplete sequence of length 0.
Utf8Sequence firstUtf8Sequence(std::string_view bytes);

// Turns UTF-8 that arrives in pieces of any size into UTF-16 as soon as each character is
// complete. Only the well-formed beginning of a character (at most 3 bytes) waits for the next
// piece; a byte that cannot become a character is replaced at once, so it never holds output back.
// The pieces together give the same text as decoding them in one go.
class Utf8StreamDecoder {
 public:
  std::u16string feed(std::string_view block);
  // What is still waiting, as U+FFFD per byte; the decoder then starts afresh.
  std::u16string finish();

 private:
  std::string pending_;
};

}  // namespace base
