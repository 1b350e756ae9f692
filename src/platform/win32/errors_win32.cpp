#include "platform/errors.h"

#include <string>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

// FormatMessageW's text for `code` in the user's language, without the line end it carries.
std::string systemText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  std::string result = win32::fromWide(text);
  LocalFree(buffer);
  return result;
}

}  // namespace

base::Error windowsError(std::uint32_t code) {
  std::string text = systemText(code);
  if (text.empty()) text = "Windows-Fehler " + std::to_string(code);
  return base::Error::windows(code, std::move(text));
}

namespace win32 {

base::Error lastError() { return windowsError(GetLastError()); }

base::Error fromStatus(LSTATUS status) {
  if (status == ERROR_SUCCESS) return {};
  return windowsError(static_cast<std::uint32_t>(status));
}

base::Error fromNtStatus(NTSTATUS status) {
  if (status >= 0) return {};
  return windowsError(RtlNtStatusToDosError(status));
}

base::Error fromHResult(HRESULT result) {
  if (SUCCEEDED(result)) return {};
  const auto code = static_cast<std::uint32_t>(result);
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return windowsError(code & 0xFFFFu);
  return windowsError(code);
}

}  // namespace win32
}  // namespace platform
