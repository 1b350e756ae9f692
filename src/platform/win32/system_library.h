#pragma once
// Functions that not every supported Windows exports, bound at the moment of use from a library of
// the system directory only, so that no DLL planted beside the program can stand in for them.

#include <windows.h>

#include "base/error.h"
#include "platform/win32/windows_error.h"

namespace platform::win32 {

class SystemLibrary {
 public:
  // LoadLibraryExW with LOAD_LIBRARY_SEARCH_SYSTEM32; check `loaded` before binding.
  explicit SystemLibrary(const wchar_t* name)
      : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
        loadError_(module_ == nullptr ? lastError() : base::Error()) {}
  ~SystemLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // Sets `function` to the export `name`, or tells why it is not there.
  template <class Function>
  base::Error bind(const char* name, Function& function) const {
    if (module_ == nullptr) return loadError_;
    FARPROC address = GetProcAddress(module_, name);
    if (address == nullptr) return lastError();
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return {};
  }

 private:
  HMODULE module_;
  base::Error loadError_;
};

}  // namespace platform::win32
