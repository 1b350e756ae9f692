#pragma once
// Deletion of a file when Windows next starts, as the system carries it out before any program
// runs. The request survives until the restart and needs administrator rights.

#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace platform {

// MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT). A path that cannot be converted to UTF-16
// (it holds a NUL character) fails before the call, with that conversion error.
base::Error deleteAtRestart(std::string_view path);

// Whether the system's list of deletions at restart (the value PendingFileRenameOperations of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager) already holds a deletion of `path`,
// letter case ignored. A list that does not exist holds nothing.
base::Result<bool> deletionAtRestartPending(std::string_view path);

}  // namespace platform
