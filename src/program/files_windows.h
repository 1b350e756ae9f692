#pragma once
// Confined file access: every folder the worker lists, reads from or changes is reached through a
// FolderWalk, which walks from the volume root one component at a time and refuses any component
// that is not a plain directory. A redirected path is refused, never followed; the platform's
// calls then take one name relative to the folder the walk holds.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace program {

// The verified folders of one stage's walks, held open so that the next walk continues from them
// instead of the volume root. It holds one chain only, the volume root and every folder down to
// the last one opened, each opened relative to the one before and examined on that handle: a walk
// to another folder first closes the held folders off its path. Whatever replaces a held folder's
// name later is never reached, the held handle is. A caller that deletes an entry asks for the
// entry's parent folder just before, so nothing at or below the entry is held while it goes.
class FolderWalk {
 public:
  // The verified handle of the folder `path`, valid until the next call: a local, absolute path
  // on a drive designator (a UNC share or device path could lead anywhere) whose every component
  // is a plain directory. A missing component gives the platform's not-found error. Components
  // are matched exactly as spelled, so a name that differs only in letter case is walked again
  // rather than assumed to be the held folder.
  base::Result<const platform::FolderHandle*> open(std::string_view path);

 private:
  struct Level {
    std::string name;
    platform::FolderHandle handle;
  };
  // The volume root first, named by its drive designator.
  std::vector<Level> levels_;
};

// The listing of folder `path` in the order the file system delivers it; a missing folder is an
// empty list. A listing that fails part-way keeps the entries read so far beside its error.
platform::Listing entries(std::string_view path);
// The same, with the folder reached through `walk`.
platform::Listing entries(FolderWalk& walk, std::string_view path);

// Whether `path` is a regular file in a folder reached through a walk; any failure gives false.
bool regularAt(std::string_view path);

}  // namespace program
