#pragma once
// Where the process loads DLLs from. The program is started from a download folder and runs with
// administrator rights, so a DLL planted beside it must never be loaded: it imports KnownDLLs
// only, and every other library is bound at run time from the system directory.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// LoadLibraryExW and SetDefaultDllDirectories flags.
inline constexpr std::uint32_t loadWithAlteredSearchPath = 0x8;
inline constexpr std::uint32_t loadLibrarySearchSystem32 = 0x800;

// The loader calls the confinement rests on. Loaders differ in them: Windows 7 without its loader
// update (KB2533623) lacks SetDefaultDllDirectories and refuses the search flags with
// ERROR_INVALID_PARAMETER.
class DllLoader {
 public:
  virtual ~DllLoader() = default;
  // Whether kernel32 exports SetDefaultDllDirectories.
  virtual bool hasSetDefaultDllDirectories() = 0;
  virtual base::Error setDefaultDllDirectories(std::uint32_t flags) = 0;
  // LoadLibraryExW; the module handle.
  virtual base::Result<std::uintptr_t> loadLibrary(std::string_view file, std::uint32_t flags) = 0;
  // GetSystemDirectoryW, without a final backslash.
  virtual base::Result<std::string> systemDirectory() = 0;
};

enum class DllSearch {
  // Libraries loaded by name come from the system directory only.
  systemDirectory,
  // The loader cannot confine the search; system libraries are loaded by their full path.
  fullPaths,
};

// Makes the system directory the process's only default DLL search location where the loader can.
DllSearch confineDllSearch(DllLoader& loader);
// A library of the system directory by its plain file name: confined to that folder by flag, or by
// its full path where the loader refuses the flag.
base::Result<std::uintptr_t> loadSystemLibrary(DllLoader& loader, std::string_view name);

// The same with this process's own loader; first thing in the Windows program's wmain.
DllSearch confineDllSearch();

}  // namespace platform
