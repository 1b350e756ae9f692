#pragma once
// Standard Base64: the common alphabet with "=" fill characters, no line breaks.

#include <optional>
#include <string>
#include <string_view>

namespace base {

std::string base64(std::string_view bytes);
// The bytes of standard Base64 text; nothing for text outside the alphabet or with wrong fill.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace base
