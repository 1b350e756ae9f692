#include "platform/win32/wide_text.h"

#include "base/utf.h"

namespace platform::win32 {

base::Result<std::wstring> toWide(std::string_view text) {
  auto utf16 = base::toUtf16(text);
  if (!utf16) return utf16.error();
  return std::wstring(utf16->begin(), utf16->end());
}

std::string fromWide(std::wstring_view text) {
  return base::toUtf8(std::u16string(text.begin(), text.end()));
}

}  // namespace platform::win32
