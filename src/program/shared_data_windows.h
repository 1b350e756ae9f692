#pragma once
// The product's data folders: the machine-wide one under ProgramData and each profile's one under
// AppData\Local. Only what fixed name rules recognise is deleted; everything else stays, and the
// folder itself goes only once it is empty.

#include <string_view>

#include "base/error.h"
#include "program/files_windows.h"

namespace program {

struct DataFolder {
  // The machine-wide folder, not a profile's.
  bool shared = false;
  // The shared folder's policy backup stays for review, and the folder may remain without a
  // message.
  bool keepPolicy = false;
};

// Cleans the data folder `dir` of the kind `kind`. Returns every failure joined; a missing folder
// is clean.
base::Error cleanSharedData(std::string_view dir, DataFolder kind);
// The same, with every folder reached through `walk`.
base::Error cleanSharedData(FolderWalk& walk, std::string_view dir, DataFolder kind);

}  // namespace program
