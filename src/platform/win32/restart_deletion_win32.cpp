#include <windows.h>

#include "platform/restart_deletion.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

base::Error deleteAtRestart(std::string_view path) {
  auto widePath = win32::toWide(path);
  if (!widePath) return widePath.error();
  if (!MoveFileExW(widePath->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    return win32::lastError();
  }
  return {};
}

}  // namespace platform
