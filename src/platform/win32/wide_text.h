#pragma once
// Text at the Windows boundary: program code speaks UTF-8, the wide-character calls UTF-16, with
// the conversions of base/utf.h so that both builds convert alike.

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

// Fails on a NUL character and on text that is not well-formed UTF-8.
base::Result<std::wstring> toWide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string fromWide(std::wstring_view text);

}  // namespace platform::win32
