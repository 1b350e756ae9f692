#pragma once
// The record of everything a run may touch: the machine's folders and profiles as discovered, and
// the product's items as planned from them. Built once, then handed to every stage as a copy that
// the stage only reads.

#include <string>
#include <string_view>
#include <vector>

namespace program {

struct Layout {
  // Filled by discovery.
  std::vector<std::string> programRoots;
  std::string programData;
  std::string systemDir;
  std::vector<std::string> profiles;
  std::vector<std::string> linkDirs;
  // Filled by planning.
  std::vector<std::string> trees;
  std::vector<std::string> links;
  std::vector<std::string> images;
  std::vector<std::string> installDirs;
  std::vector<std::string> localDirs;
  bool unified = false;

  // Whether the lexically cleaned `path` is one of `images`, letter case ignored.
  bool ownsImage(std::string_view path) const;
};

}  // namespace program
