#pragma once
// The shape of a large installation folder of the product, shared by the benchmarks that compare
// removals: the five program files at the top, then 100 module folders of 10 subfolders of 100
// small files each (100,005 files in 1,101 folders). tools/bench/plant-program-folder.py plants
// the same shape for the runs under Wine.

#include <array>
#include <string>
#include <string_view>

namespace bench {

inline constexpr std::array<std::string_view, 5> programFileNames = {
    "Velmorant.exe", "Velmorant-DizuzaDavev.exe", "Ostrel Dizuza Davev.exe",
    "Velmorant-Monitor.exe", "Velmorant-Status.exe"};
inline constexpr int moduleFolders = 100;
inline constexpr int subfoldersPerModule = 10;
inline constexpr int filesPerSubfolder = 100;
inline constexpr int shapeFiles = static_cast<int>(programFileNames.size()) +
                                  moduleFolders * subfoldersPerModule * filesPerSubfolder;
// Folders below the top one.
inline constexpr int shapeFolders = moduleFolders * (1 + subfoldersPerModule);
inline constexpr std::string_view shapeFileContent = "sixteen bytes...";

inline std::string moduleName(int module) { return "module" + std::to_string(module); }
inline std::string subfolderName(int subfolder) { return "part" + std::to_string(subfolder); }
inline std::string fileName(int file) { return "resource" + std::to_string(file) + ".dat"; }

// Calls makeFolder(relativePath) for every folder below the top, parents first, and
// writeFile(relativePath) for every file; relative paths use `separator`.
template <typename MakeFolder, typename WriteFile>
void forEachShapeEntry(char separator, MakeFolder makeFolder, WriteFile writeFile) {
  for (auto name : programFileNames) writeFile(std::string(name));
  for (int module = 0; module < moduleFolders; ++module) {
    const std::string moduleFolder = moduleName(module);
    makeFolder(moduleFolder);
    for (int subfolder = 0; subfolder < subfoldersPerModule; ++subfolder) {
      const std::string folder = moduleFolder + separator + subfolderName(subfolder);
      makeFolder(folder);
      for (int file = 0; file < filesPerSubfolder; ++file) {
        writeFile(folder + separator + fileName(file));
      }
    }
  }
}

}  // namespace bench
