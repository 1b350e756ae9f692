#include <windows.h>

#include "platform/self.h"
#include "platform/win32/wide_text.h"

namespace platform {

std::int32_t messageBox(std::string_view text, std::string_view title, std::uint32_t flags) {
  auto wideText = win32::toWide(text);
  auto wideTitle = win32::toWide(title);
  if (!wideText || !wideTitle) return 0;
  return MessageBoxW(nullptr, wideText->c_str(), wideTitle->c_str(), flags);
}

}  // namespace platform
