#include "platform/dll_search.h"

#include "base/format.h"
#include "platform/constants.h"

namespace platform {

DllSearch confineDllSearch(DllLoader& loader) {
  if (!loader.hasSetDefaultDllDirectories()) return DllSearch::fullPaths;
  // A loader that has the call but refuses the flag leaves the search as it was.
  if (loader.setDefaultDllDirectories(loadLibrarySearchSystem32).failed())
    return DllSearch::fullPaths;
  return DllSearch::systemDirectory;
}

base::Result<std::uintptr_t> loadSystemLibrary(DllLoader& loader, std::string_view name) {
  auto confined = loader.loadLibrary(name, loadLibrarySearchSystem32);
  if (confined) return confined;
  if (!base::hasWindowsCode(confined.error(), errorInvalidParameter)) {
    return base::errorf("Systembibliothek %s nicht geladen: %w", {name, confined.error()});
  }
  auto folder = loader.systemDirectory();
  if (!folder) {
    return base::errorf("Systemordner für %s nicht ermittelt: %w", {name, folder.error()});
  }
  const std::string path = *folder + "\\" + std::string(name);
  // The altered search path makes the library's own imports start in its folder as well.
  auto byPath = loader.loadLibrary(path, loadWithAlteredSearchPath);
  if (!byPath) return base::errorf("Systembibliothek %s nicht geladen: %w", {path, byPath.error()});
  return byPath;
}

}  // namespace platform
