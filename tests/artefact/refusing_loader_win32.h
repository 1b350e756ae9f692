#pragma once
// Windows' own loader, except that it has no SetDefaultDllDirectories and refuses the search
// flags, as Windows 7 without its loader update (KB2533623) does.

#include <memory>

#include "platform/constants.h"
#include "platform/dll_search.h"
#include "platform/errors.h"
#include "platform/win32/system_library.h"

namespace artefact {

struct RefusingLoader final : platform::DllLoader {
  std::unique_ptr<platform::DllLoader> real = platform::win32::processDllLoader();

  bool hasSetDefaultDllDirectories() override { return false; }
  base::Error setDefaultDllDirectories(std::uint32_t) override {
    return platform::windowsError(platform::errorInvalidParameter);
  }
  base::Result<std::uintptr_t> loadLibrary(std::string_view file, std::uint32_t flags) override {
    if ((flags & platform::loadLibrarySearchSystem32) != 0) {
      return platform::windowsError(platform::errorInvalidParameter);
    }
    return real->loadLibrary(file, flags);
  }
  base::Result<std::string> systemDirectory() override { return real->systemDirectory(); }
};

}  // namespace artefact
