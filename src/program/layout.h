#pragma once
// The record of everything a run may touch: the machine's folders and profiles as discovered, and
// the product's items as planned from them. Each part is built once, by its own stage; the stages
// after planning read both as one layout that none of them changes.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace program {

// Program file path, as planned, to the information taken of it at planning time.
using Identities = std::map<std::string, platform::FileInformation, std::less<>>;

struct ImageIndex {
  std::size_t count = 0;
  std::set<std::string, std::less<>> folded;
};

// What discovery found on the machine.
struct Discovery {
  std::vector<std::string> programRoots;
  std::string programData;
  std::string systemDir;
  std::vector<std::string> profiles;
  std::vector<std::string> linkDirs;
};

// The product's items as planned from a discovery.
struct Plan {
  std::vector<std::string> trees;
  std::vector<std::string> links;
  std::vector<std::string> images;
  std::vector<std::string> installDirs;
  // Shared by every copy of the plan and never changed once planned; empty before planning.
  std::shared_ptr<const Identities> identities;
  std::vector<std::string> localDirs;
  bool unified = false;
  // The images case-folded, built with them by planning: every pass over thousands of processes
  // asks about each one. Without it, or once images changed in number, each image is compared.
  std::shared_ptr<const ImageIndex> imageIndex;

  // Whether the lexically cleaned `path` is one of `images`, letter case ignored.
  bool ownsImage(std::string_view path) const;
  // Builds imageIndex from the images as they are now.
  void indexImages();
  // The information planned for `path` (exactly as planned), or null.
  const platform::FileInformation* identityOf(std::string_view path) const;
};

// Both parts, as every stage after planning reads them.
struct Layout : Discovery, Plan {};

}  // namespace program
