#include <windows.h>

#include <memory>

#include "platform/self.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

DWORD WINAPI runUnjoined(LPVOID parameter) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

}  // namespace

std::optional<std::string> environmentVariable(std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return std::nullopt;
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
    // 0 is an empty value as well as a missing variable; only the last error tells them apart.
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) return win32::fromWide(std::wstring_view(value.data(), length));
    value.resize(length);
  }
}

base::Error setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  std::wstring wideValue;
  if (value) {
    auto converted = win32::toWide(*value);
    if (!converted) return converted.error();
    wideValue = std::move(*converted);
  }
  if (!SetEnvironmentVariableW(wideName->c_str(), value ? wideValue.c_str() : nullptr)) {
    return win32::lastError();
  }
  return {};
}

base::Error startUnjoinedThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = CreateThread(nullptr, 0, runUnjoined, owned.get(), 0, nullptr);
  if (thread == nullptr) return win32::lastError();
  (void)owned.release();
  CloseHandle(thread);
  return {};
}

}  // namespace platform
