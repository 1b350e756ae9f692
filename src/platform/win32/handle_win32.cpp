#include <windows.h>

#include "platform/handle.h"
#include "platform/win32/kernel_handle.h"

namespace platform {

void MutexTag::close(std::uintptr_t raw) noexcept { CloseHandle(win32::toHandle(raw)); }

void JobTag::close(std::uintptr_t raw) noexcept { CloseHandle(win32::toHandle(raw)); }

void ServiceManagerTag::close(std::uintptr_t raw) noexcept {
  CloseServiceHandle(reinterpret_cast<SC_HANDLE>(raw));
}

void win32::KernelHandleTag::close(std::uintptr_t raw) noexcept { CloseHandle(toHandle(raw)); }

}  // namespace platform
