#pragma once
// Libraries outside KnownDLLs, and functions that not every supported Windows exports, bound at
// the moment of use from the system directory only, so that no DLL planted beside the program can
// stand in for them.

#include <windows.h>

#include <memory>

#include "base/error.h"
#include "base/format.h"
#include "platform/dll_search.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform::win32 {

// The loader of this process (LoadLibraryExW, SetDefaultDllDirectories, GetSystemDirectoryW).
std::unique_ptr<DllLoader> processDllLoader();

class SystemLibrary {
 public:
  // `name` is a plain file name such as L"bcrypt.dll". A failed load shows at the first bind.
  explicit SystemLibrary(const wchar_t* name) : SystemLibrary(*processDllLoader(), name) {}
  SystemLibrary(DllLoader& loader, const wchar_t* name) {
    auto module = loadSystemLibrary(loader, fromWide(name));
    if (module) {
      module_ = reinterpret_cast<HMODULE>(*module);
    } else {
      loadError_ = module.error();
    }
  }
  ~SystemLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }

  // Sets `function` to the export `name`, or tells why it is not there.
  template <class Function>
  base::Error bind(const char* name, Function& function) const {
    if (module_ == nullptr) return loadError_;
    FARPROC address = GetProcAddress(module_, name);
    if (address == nullptr) {
      return base::errorf("Funktion %s der Systembibliothek nicht gefunden: %w",
                          {name, lastError()});
    }
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return {};
  }

 private:
  HMODULE module_ = nullptr;
  base::Error loadError_;
};

}  // namespace platform::win32
