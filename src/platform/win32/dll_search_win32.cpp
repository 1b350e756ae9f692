#include <windows.h>

#include <vector>

#include "platform/dll_search.h"
#include "platform/errors.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

static_assert(loadWithAlteredSearchPath == LOAD_WITH_ALTERED_SEARCH_PATH);
static_assert(loadLibrarySearchSystem32 == LOAD_LIBRARY_SEARCH_SYSTEM32);

namespace win32 {
namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// Bound by hand: importing it would keep the program from starting on a Windows 7 without it.
// kernel32 is mapped into every process before the program runs, so nothing is loaded here.
SetDefaultDllDirectoriesFunction setDefaultDllDirectoriesExport() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  FARPROC address = GetProcAddress(kernel32, "SetDefaultDllDirectories");
  return reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(address));
}

class WindowsDllLoader final : public DllLoader {
 public:
  bool hasSetDefaultDllDirectories() override {
    return setDefaultDllDirectoriesExport() != nullptr;
  }

  base::Error setDefaultDllDirectories(std::uint32_t flags) override {
    const auto set = setDefaultDllDirectoriesExport();
    if (set == nullptr) return windowsError(ERROR_PROC_NOT_FOUND);
    if (!set(flags)) return lastError();
    return {};
  }

  base::Result<std::uintptr_t> loadLibrary(std::string_view file, std::uint32_t flags) override {
    auto wideFile = toWide(file);
    if (!wideFile) return wideFile.error();
    const HMODULE module = LoadLibraryExW(wideFile->c_str(), nullptr, flags);
    if (module == nullptr) return lastError();
    return reinterpret_cast<std::uintptr_t>(module);
  }

  base::Result<std::string> systemDirectory() override {
    const UINT needed = GetSystemDirectoryW(nullptr, 0);
    if (needed == 0) return lastError();
    std::vector<wchar_t> buffer(needed);
    const UINT units = GetSystemDirectoryW(buffer.data(), needed);
    if (units == 0) return lastError();
    if (units >= needed) return windowsError(ERROR_INSUFFICIENT_BUFFER);
    std::wstring_view folder(buffer.data(), units);
    while (!folder.empty() && folder.back() == L'\\') folder.remove_suffix(1);
    return fromWide(folder);
  }
};

}  // namespace

std::unique_ptr<DllLoader> processDllLoader() { return std::make_unique<WindowsDllLoader>(); }

}  // namespace win32

DllSearch confineDllSearch() {
  win32::WindowsDllLoader loader;
  return confineDllSearch(loader);
}

}  // namespace platform
