#pragma once
// Pipe ends and device handles for a child's standard streams. Everything is created not
// inheritable; only the ends meant for the child are made inheritable, and process creation then
// names exactly those, so no other process started meanwhile can pick them up.

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "platform/win32/kernel_handle.h"

namespace platform::win32 {

struct Pipe {
  KernelHandle read;
  KernelHandle write;
};

// An anonymous pipe whose buffer takes at least `bufferBytes` without a reader.
base::Result<Pipe> createPipe(std::size_t bufferBytes);
base::Error makeInheritable(const KernelHandle& handle);
// The NUL device, inheritable, for reading or writing.
base::Result<KernelHandle> openNulDevice(DWORD access);
// An inheritable duplicate of one of this process's handles.
base::Result<KernelHandle> duplicateInheritable(HANDLE handle);
// Writes all of `bytes` to a pipe, file or device.
base::Error writeAll(HANDLE handle, std::string_view bytes);

}  // namespace platform::win32
