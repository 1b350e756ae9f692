// Standard Base64 as the cleanup script travels in it, and any text offered as Base64. Encoding
// decodes back to the same bytes in the predicted length; a text is decoded exactly when it is
// groups of four alphabet characters with one or two "=" only at the very end, to three bytes a
// group less one per "=", and encoding the result gives the text back apart from the bits that
// the fill leaves unused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "fuzz/check.h"

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void encodingDecodesBack(std::string_view bytes) {
  const std::string text = base::base64(bytes);
  FUZZ_CHECK(text.size() == (bytes.size() + 2) / 3 * 4);
  const std::size_t fill = (3 - bytes.size() % 3) % 3;
  FUZZ_CHECK(text.find_first_not_of(alphabet) == text.size() - fill ||
             (fill == 0 && text.find_first_not_of(alphabet) == std::string::npos));
  const auto decoded = base::decodeBase64(text);
  FUZZ_CHECK(decoded.has_value() && *decoded == bytes);
}

// The number of "=" at the end, or -1 when the text is not Base64 at all.
int fillOf(std::string_view text) {
  if (text.size() % 4 != 0) return -1;
  std::size_t fill = 0;
  while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=') ++fill;
  const std::string_view body = text.substr(0, text.size() - fill);
  if (body.find_first_not_of(alphabet) != std::string_view::npos) return -1;
  return static_cast<int>(fill);
}

void decodingFollowsTheAlphabet(std::string_view text) {
  const auto decoded = base::decodeBase64(text);
  const int fill = fillOf(text);
  FUZZ_CHECK(decoded.has_value() == (fill >= 0));
  if (!decoded) return;
  FUZZ_CHECK(decoded->size() == text.size() / 4 * 3 - static_cast<std::size_t>(fill));
  const std::string again = base::base64(*decoded);
  FUZZ_CHECK(again.size() == text.size());
  if (fill == 0) {
    FUZZ_CHECK(again == text);
    return;
  }
  // The last character before the fill carries 2 (one "=") or 4 (two) bits beyond the bytes.
  const std::size_t last = text.size() - 1 - static_cast<std::size_t>(fill);
  FUZZ_CHECK(again.substr(0, last) == text.substr(0, last));
  FUZZ_CHECK(again.substr(last + 1) == text.substr(last + 1));
  const unsigned unused = fill == 1 ? 0x3 : 0xF;
  FUZZ_CHECK((alphabet.find(again[last]) | unused) == (alphabet.find(text[last]) | unused));
  FUZZ_CHECK((alphabet.find(again[last]) & unused) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  encodingDecodesBack(bytes);
  decodingFollowsTheAlphabet(bytes);
  return 0;
}
