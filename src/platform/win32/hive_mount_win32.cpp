#include <windows.h>

#include "platform/hive_mount.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

static_assert(errorPrivilegeNotHeld == ERROR_PRIVILEGE_NOT_HELD);
static_assert(errorBadDatabase == ERROR_BADDB);

base::Error loadUserHive(std::string_view mountName, std::string_view hiveFile) {
  auto wideName = win32::toWide(mountName);
  if (!wideName) return wideName.error();
  auto wideFile = win32::toWide(hiveFile);
  if (!wideFile) return wideFile.error();
  return win32::fromStatus(RegLoadKeyW(HKEY_USERS, wideName->c_str(), wideFile->c_str()));
}

base::Error unloadUserHive(std::string_view mountName) {
  auto wideName = win32::toWide(mountName);
  if (!wideName) return wideName.error();
  return win32::fromStatus(RegUnLoadKeyW(HKEY_USERS, wideName->c_str()));
}

}  // namespace platform
