#pragma once
// Confined file access: every folder the worker lists, reads from or changes is reached through
// `directory`, which walks from the volume root one component at a time and refuses any component
// that is not a plain directory. A redirected path is refused, never followed.

#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace program {

// The verified handle of the folder `path`: a local, absolute path on a drive designator whose
// every component is a plain directory. A missing component gives the platform's not-found error.
base::Result<platform::FolderHandle> directory(std::string_view path);

// The listing of folder `path` in the order the file system delivers it; a missing folder is an
// empty list. A listing that fails part-way keeps the entries read so far beside its error.
platform::Listing entries(std::string_view path);

// Whether `path` is a regular file reached through a verified folder; any failure gives false.
bool regularAt(std::string_view path);

}  // namespace program
