#include "program/remove_files_windows.h"

#include <algorithm>
#include <vector>

#include "base/winpath.h"
#include "program/program_files_windows.h"
#include "program/quick_support_cleanup_windows.h"
#include "program/removal_windows.h"
#include "program/shared_data_windows.h"

namespace program {
namespace {

void collect(std::vector<base::Error>& failures, base::Error error) {
  if (error.failed()) failures.push_back(std::move(error));
}

bool kept(const std::vector<std::string>& folders, const std::string& folder) {
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

}  // namespace

base::Error removeFiles(const Layout& layout, const FileRemoval& removal) {
  std::vector<base::Error> failures;
  // Shared by every step, so that a target's folder is reached from the folders verified for the
  // one before; all of them close when the pass ends.
  FolderWalk walk;
  for (const auto& link : layout.links) collect(failures, removeFile(walk, link));
  for (const auto& tree : layout.trees) {
    if (!kept(removal.keptTrees, tree)) collect(failures, removeTree(walk, tree));
  }
  for (const auto& profile : layout.profiles) {
    collect(failures, cleanQuickSupport(walk, profile));
  }
  for (const auto& dir : layout.localDirs) {
    collect(failures, cleanSharedData(walk, dir, {.shared = false, .keepPolicy = false}));
  }
  collect(failures, cleanSharedData(walk, base::winpath::join({layout.programData, "Velmorant"}),
                                    {.shared = true, .keepPolicy = removal.keepPolicy}));

  // With the unified service the installation folders are the last of the product to go: they
  // stay through every pass in which anything else failed. Within each, the program files that
  // confirm it go last and stay while anything else in it stays, so that the next run still
  // recognises what is left of it.
  if (failures.empty() || !layout.unified) {
    for (const auto& dir : layout.installDirs) {
      if (kept(removal.keptInstallDirs, dir)) continue;
      collect(failures, removeTree(walk, dir, {.last = programFileNames}));
    }
  }
  return base::Error::join(std::move(failures));
}

}  // namespace program
