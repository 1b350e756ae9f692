#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/self.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

TokenElevationQuery queryTokenElevation() {
  TokenElevationQuery query;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    query.error = win32::lastError();
    return query;
  }
  const win32::KernelHandle owned(win32::toRaw(token));
  DWORD value = 0;
  DWORD returned = 0;
  static_assert(sizeof value == 4);
  if (!GetTokenInformation(token, TokenElevation, &value, sizeof value, &returned)) {
    query.error = win32::lastError();
  }
  query.bytesReturned = returned;
  query.value = value;
  return query;
}

base::Result<std::string> ownExecutablePath() {
  // The longest path Windows hands out is 32,767 units; the buffer grows until the name fits.
  for (DWORD size = MAX_PATH; size <= 65536; size *= 2) {
    std::wstring buffer(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return win32::lastError();
    if (length < size) return win32::fromWide(std::wstring_view(buffer.data(), length));
  }
  return windowsError(errorInsufficientBuffer);
}

base::Result<std::string> currentDirectory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return win32::lastError();
  std::wstring buffer(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0) return win32::lastError();
  if (length >= needed) return windowsError(errorInsufficientBuffer);
  return win32::fromWide(std::wstring_view(buffer.data(), length));
}

base::Result<std::intptr_t> shellExecute(std::string_view verb, std::string_view file,
                                         std::int32_t showCommand) {
  auto wideVerb = win32::toWide(verb);
  if (!wideVerb) return wideVerb.error();
  auto wideFile = win32::toWide(file);
  if (!wideFile) return wideFile.error();
  HINSTANCE result =
      ShellExecuteW(nullptr, wideVerb->c_str(), wideFile->c_str(), nullptr, nullptr, showCommand);
  return reinterpret_cast<std::intptr_t>(result);
}

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace platform
