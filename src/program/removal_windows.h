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

// Deletes the entry at the absolute local path `path`: with `tree`, a folder with everything in
// it; otherwise a single file. A link or junction goes as itself, never what it points to, and a
// folder found where a file was expected stays. Success also when the entry or its parent folder
// does not exist, or vanishes on the way. A refused deletion names the path of the entry that
// stayed and wraps the platform's error, whose Windows code stays readable. Files of a tree named
// in `last` go after everything else in its top folder, and only when all of that went.
base::Error removeTarget(std::string_view path, bool tree,
                         std::span<const std::string_view> last = {});
// The same, with the parent folder reached through `walk`, which holds it afterwards.
base::Error removeTarget(FolderWalk& walk, std::string_view path, bool tree,
                         std::span<const std::string_view> last = {});

// Success when the entry `name` of `parent`, deleted just now and named `path` in failures, is no
// longer there; a name that lingers or came back is a failure.
base::Error confirmGone(const platform::FolderHandle& parent, std::string_view name,
                        std::string_view path);

}  // namespace program
