#include <windows.h>

#include "platform/services.h"
#include "platform/win32/windows_error.h"

namespace platform {

base::Result<ServiceManagerHandle> openServiceManager(std::uint32_t access) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
  if (manager == nullptr) return win32::lastError();
  return ServiceManagerHandle(reinterpret_cast<std::uintptr_t>(manager));
}

}  // namespace platform
