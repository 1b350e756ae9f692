// Bytes the worker writes to its pipe, and text that comes back from Windows. UTF-8 arriving in
// pieces of any size decodes to the same text as in one go; text converts to UTF-16 exactly when
// it is well-formed without a NUL and then converts back unchanged; UTF-16 of any kind converts
// to well-formed UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "fuzz/check.h"

namespace {

std::u16string decodedInPieces(std::string_view bytes, std::string_view cuts) {
  base::Utf8StreamDecoder decoder;
  std::u16string text;
  for (const char cut : cuts) {
    const std::size_t length = static_cast<unsigned char>(cut) % 8;
    text += decoder.feed(bytes.substr(0, length));
    bytes.remove_prefix(std::min(length, bytes.size()));
  }
  text += decoder.feed(bytes);
  return text + decoder.finish();
}

void piecesMakeTheWhole(std::string_view bytes) {
  // The first bytes, up to a quarter, say where the rest is cut.
  const std::size_t cutCount = bytes.size() / 4;
  const std::string_view cuts = bytes.substr(0, cutCount);
  const std::string_view text = bytes.substr(cutCount);
  base::Utf8StreamDecoder whole;
  const std::u16string once = whole.feed(text) + whole.finish();
  FUZZ_CHECK(decodedInPieces(text, cuts) == once);
  FUZZ_CHECK(fuzz::wellFormedUtf8(base::toUtf8(once)));
  if (fuzz::wellFormedUtf8(text)) FUZZ_CHECK(base::toUtf8(once) == text);
}

void strictConversionIsExact(std::string_view text) {
  const auto wide = base::toUtf16(text);
  FUZZ_CHECK(wide.ok() == (fuzz::wellFormedUtf8(text) && text.find('\0') == std::string::npos));
  if (wide) FUZZ_CHECK(base::toUtf8(*wide) == text);
}

void wideTextBecomesWellFormed(std::string_view bytes) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  const std::string narrow = base::toUtf8(wide);
  FUZZ_CHECK(fuzz::wellFormedUtf8(narrow));
  FUZZ_CHECK(base::encodeUtf8(base::decodeUtf8Lossy(narrow)) == narrow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  piecesMakeTheWhole(bytes);
  strictConversionIsExact(bytes);
  wideTextBecomesWellFormed(bytes);
  return 0;
}
