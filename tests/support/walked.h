#pragma once
// For tests and tools that reach folders as the program does: through its own walk from the volume
// root, each component a plain folder, and then one name at a time in the folder held.

#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/winpath.h"
#include "platform/files.h"
#include "program/files_windows.h"

namespace support {

// One folder held open by a walk of its own, for a fixture that works in it; close() lets it go
// before the fixture deletes it. The walk stays where it is when this moves, so the folder it
// holds does too.
class HeldFolder {
 public:
  base::Error open(std::string_view path) {
    walk_ = std::make_unique<program::FolderWalk>();
    auto folder = walk_->open(path);
    if (!folder) {
      close();
      return folder.error();
    }
    folder_ = *folder;
    return {};
  }
  void close() {
    folder_ = nullptr;
    walk_.reset();
  }
  const platform::FolderHandle& operator*() const { return *folder_; }

 private:
  std::unique_ptr<program::FolderWalk> walk_;
  const platform::FolderHandle* folder_ = nullptr;
};

// The entry at the drive-absolute `path`, examined by its name in the folder a walk reached.
inline base::Result<platform::FileInformation> examineAt(std::string_view path) {
  program::FolderWalk walk;
  auto folder = walk.open(base::winpath::parent(path));
  if (!folder) return folder.error();
  return platform::examine(**folder, base::winpath::lastElement(path));
}

// The same, opened for reading.
inline base::Result<platform::FileHandle> openForReadingAt(std::string_view path) {
  program::FolderWalk walk;
  auto folder = walk.open(base::winpath::parent(path));
  if (!folder) return folder.error();
  return platform::openForReading(**folder, base::winpath::lastElement(path));
}

// The listing of the folder `path` through the handle a walk reached; a folder the walk cannot
// reach is the listing's error.
inline platform::Listing listAt(std::string_view path) {
  program::FolderWalk walk;
  auto folder = walk.open(path);
  if (!folder) return {{}, folder.error()};
  return platform::listFolder(**folder);
}

}  // namespace support
