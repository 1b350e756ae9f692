#pragma once
// For tests and tools that need a folder handle without the program's own checks around it: the
// folder at a drive-absolute path, reached from its volume root through plain folders only.

#include <string>
#include <utility>

#include "base/result.h"
#include "platform/files.h"

namespace support {

inline base::Result<platform::FolderHandle> walkTo(const std::string& path) {
  auto current = platform::openVolumeRoot(path.substr(0, 2));
  if (!current) return current.error();
  for (std::size_t start = 3; start < path.size();) {
    auto end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    auto child = platform::openChild(*current, path.substr(start, end - start));
    if (!child) return child.error();
    auto folder = platform::asFolder(std::move(*child));
    if (!folder) return base::Error::message("not a plain folder: " + path.substr(0, end));
    current = std::move(*folder);
    start = end + 1;
  }
  return current;
}

}  // namespace support
