#pragma once
// Discovery: the machine's program, data and shortcut folders, the system directory and the
// profile folders of the accounts whose data the removal looks after.

#include "base/result.h"
#include "program/layout.h"

namespace program {

// The machine's program roots, ProgramData, system folder, profiles and shortcut folders, or the
// first failure unchanged; a partial discovery is never returned.
base::Result<Discovery> discover();

}  // namespace program
