#include "program/message_windows.h"

#include <algorithm>

#include "base/utf.h"
#include "platform/constants.h"
#include "platform/self.h"

namespace program {
namespace {

// Box texts carry the worker's output, which may hold anything: the strict conversion to UTF-16
// would refuse it and no box would appear. Bytes that are no UTF-8 become U+FFFD, and so does a
// NUL, which would end the text early.
std::string showableText(std::string_view text) {
  auto codePoints = base::decodeUtf8Lossy(text);
  std::replace(codePoints.begin(), codePoints.end(), U'\0', base::replacementCharacter);
  return base::encodeUtf8(codePoints);
}

}  // namespace

std::int32_t message(std::string_view text, std::uint32_t flags) {
  return platform::messageBox(showableText(text), messageTitle, flags | platform::mbSetForeground);
}

}  // namespace program
