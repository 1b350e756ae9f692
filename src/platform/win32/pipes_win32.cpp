#include "platform/win32/pipes.h"

#include <algorithm>
#include <limits>

#include "platform/win32/windows_error.h"

namespace platform::win32 {

base::Result<Pipe> createPipe(std::size_t bufferBytes) {
  constexpr std::size_t largest = std::numeric_limits<DWORD>::max();
  const auto size = static_cast<DWORD>(std::clamp<std::size_t>(bufferBytes, 4096, largest));
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, size)) return lastError();
  return Pipe{KernelHandle(toRaw(read)), KernelHandle(toRaw(write))};
}

base::Error makeInheritable(const KernelHandle& handle) {
  if (!SetHandleInformation(native(handle), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return lastError();
  }
  return {};
}

base::Result<KernelHandle> openNulDevice(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE device = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return lastError();
  return KernelHandle(toRaw(device));
}

base::Result<KernelHandle> duplicateInheritable(HANDLE handle) {
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return lastError();
  }
  return KernelHandle(toRaw(duplicate));
}

base::Error writeAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return lastError();
    if (written == 0) return windowsError(errorBrokenPipe);
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace platform::win32
