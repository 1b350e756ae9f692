#pragma once
// The one confined deletion of the file removal: an entry is reached only through its verified,
// non-redirected parent folder, examined and deleted through that same handle, and confirmed gone
// afterwards. What is already gone counts as deleted, so a call can be repeated at any time.

#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "program/files_windows.h"

namespace program {

struct TreeRemoval {
  // Files of the tree's top folder that go after everything else in it, and only when all of
  // that went.
  std::span<const std::string_view> last = {};
};

// Deletes the single file at the absolute local path `path`; a folder found there stays. A link or
// junction goes as itself, never what it points to. Success also when the entry or its parent
// folder does not exist, or vanishes on the way. A refused deletion names the path of the entry
// that stayed and wraps the platform's error, whose Windows code stays readable.
base::Error removeFile(std::string_view path);
// The same, with the parent folder reached through `walk`, which holds it afterwards.
base::Error removeFile(FolderWalk& walk, std::string_view path);

// Deletes the folder at `path` with everything in it, as removeFile deletes a file; a file or link
// found there goes as itself.
base::Error removeTree(std::string_view path, TreeRemoval options = {});
base::Error removeTree(FolderWalk& walk, std::string_view path, TreeRemoval options = {});

// Success when the entry `name` of `parent`, deleted just now and named `path` in failures, is no
// longer there; a name that lingers or came back is a failure.
base::Error confirmGone(const platform::FolderHandle& parent, std::string_view name,
                        std::string_view path);

}  // namespace program
