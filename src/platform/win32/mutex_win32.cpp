#include <windows.h>

#include "platform/mutex.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

base::Result<CreatedMutex> createMutex(std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wideName->c_str());
  const DWORD error = GetLastError();
  if (mutex == nullptr) return windowsError(error);
  return CreatedMutex{MutexHandle(win32::toRaw(mutex)), error == ERROR_ALREADY_EXISTS};
}

}  // namespace platform
