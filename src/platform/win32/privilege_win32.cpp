#include <windows.h>

#include "platform/privilege.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

static_assert(errorNotAllAssigned == ERROR_NOT_ALL_ASSIGNED &&
              errorNoSuchPrivilege == ERROR_NO_SUCH_PRIVILEGE);

base::Error enablePrivilege(std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened)) {
    return win32::lastError();
  }
  const win32::KernelHandle token(win32::toRaw(opened));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, wideName->c_str(), &privileges.Privileges[0].Luid)) {
    return win32::lastError();
  }
  if (!AdjustTokenPrivileges(win32::native(token), FALSE, &privileges, sizeof(privileges), nullptr,
                             nullptr)) {
    return win32::lastError();
  }
  // The call succeeds also when it enabled nothing; only the last error tells.
  if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) return windowsError(errorNotAllAssigned);
  return {};
}

}  // namespace platform
