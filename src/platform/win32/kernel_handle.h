#pragma once
// Kernel object handles inside the Windows backend (processes, pipe ends, events), owned like the
// handles of the platform interface. Both empty values of the SDK, NULL and INVALID_HANDLE_VALUE,
// become 0 here.

#include <windows.h>

#include <cstdint>

#include "platform/handle.h"

namespace platform::win32 {

struct KernelHandleTag {
  static void close(std::uintptr_t raw) noexcept;
};
using KernelHandle = UniqueHandle<KernelHandleTag>;

inline std::uintptr_t toRaw(HANDLE handle) noexcept {
  if (handle == INVALID_HANDLE_VALUE) return 0;
  return reinterpret_cast<std::uintptr_t>(handle);
}
inline HANDLE toHandle(std::uintptr_t raw) noexcept { return reinterpret_cast<HANDLE>(raw); }

template <class Tag>
HANDLE native(const UniqueHandle<Tag>& handle) noexcept {
  return toHandle(handle.raw());
}

}  // namespace platform::win32
