#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "platform/restart_deletion.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

constexpr const wchar_t* sessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* pendingOperations = L"PendingFileRenameOperations";
// The system keeps each source as an NT path.
constexpr std::wstring_view ntPrefix = L"\\??\\";

// The value's strings: pairs of a source and a new name, the new name empty for a deletion.
base::Result<std::vector<std::wstring>> pendingStrings() {
  std::vector<wchar_t> buffer(4096);
  for (;;) {
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, sessionManager, pendingOperations,
                                        RRF_RT_REG_MULTI_SZ, nullptr, buffer.data(), &bytes);
    if (status == ERROR_FILE_NOT_FOUND) return std::vector<std::wstring>{};
    if (status == ERROR_MORE_DATA) {
      buffer.resize(bytes / sizeof(wchar_t) + 1);
      continue;
    }
    if (status != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(status));
    std::vector<std::wstring> strings;
    std::wstring_view data(buffer.data(), bytes / sizeof(wchar_t));
    // Empty strings are part of the list here (a deletion's new name), so it is split at every
    // terminator rather than ended at the first empty one.
    while (!data.empty()) {
      const auto end = data.find(L'\0');
      strings.emplace_back(data.substr(0, end));
      if (end == std::wstring_view::npos) break;
      data.remove_prefix(end + 1);
    }
    return strings;
  }
}

}  // namespace

base::Error deleteAtRestart(std::string_view path) {
  auto widePath = win32::toWide(path);
  if (!widePath) return widePath.error();
  if (!MoveFileExW(widePath->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    return win32::lastError();
  }
  return {};
}

base::Result<bool> deletionAtRestartPending(std::string_view path) {
  if (auto widePath = win32::toWide(path); !widePath) return widePath.error();
  auto strings = pendingStrings();
  if (!strings) return strings.error();
  for (std::size_t i = 0; i + 1 < strings->size(); i += 2) {
    std::wstring_view source = (*strings)[i];
    if (source.empty() || !(*strings)[i + 1].empty()) continue;
    if (source.starts_with(ntPrefix)) source.remove_prefix(ntPrefix.size());
    if (base::equalFold(win32::fromWide(source), path)) return true;
  }
  return false;
}

}  // namespace platform
