#pragma once
// The file removal pass over everything the layout names: shortcuts, whole trees, the
// quick-support data of every profile, the product's data folders and last the installation
// folders. A missing item counts as removed, so the pass can run again at any time and then
// retries only what is still there.

#include <string>
#include <vector>

#include "base/error.h"
#include "program/layout.h"

namespace program {

// What a pass leaves of the layout because of what this run found.
struct FileRemoval {
  // The policy restore failed in this run: the policy backup stays for review.
  bool keepPolicy = false;
  // Planned trees and installation folders that stay as the proof of registrations that stayed.
  std::vector<std::string> keptTrees;
  std::vector<std::string> keptInstallDirs;
};

// Runs every step whatever the earlier ones returned and returns all failures joined, in step
// order. With `layout.unified`, the installation folders go only when every earlier step
// succeeded.
base::Error removeFiles(const Layout& layout, const FileRemoval& removal);

}  // namespace program
