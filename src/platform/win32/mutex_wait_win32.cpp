#include <windows.h>

#include "platform/mutex_wait.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

base::Result<CreatedMutex> openMutexForWaiting(std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  HANDLE mutex = CreateMutexExW(nullptr, wideName->c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
  const DWORD error = GetLastError();
  if (mutex == nullptr) return windowsError(error);
  return CreatedMutex{MutexHandle(win32::toRaw(mutex)), error == ERROR_ALREADY_EXISTS};
}

base::Result<MutexWait> waitForMutex(const MutexHandle& mutex, std::chrono::milliseconds timeout) {
  const DWORD result =
      WaitForSingleObject(win32::native(mutex), static_cast<DWORD>(timeout.count()));
  if (result == WAIT_OBJECT_0) return MutexWait::obtained;
  if (result == WAIT_ABANDONED) return MutexWait::abandoned;
  if (result == WAIT_FAILED) return win32::lastError();
  return MutexWait::timedOut;
}

base::Error releaseMutex(const MutexHandle& mutex) {
  if (!ReleaseMutex(win32::native(mutex))) return win32::lastError();
  return {};
}

}  // namespace platform
