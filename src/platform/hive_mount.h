#pragma once
// Hive files loaded under HKEY_USERS with a name of the caller's choosing, the way Windows' own
// tools load another user's hive. The hive stays loaded, for every process, until it is unloaded
// by name: the caller unloads it itself, on every way out, once it has closed each key below it.

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace platform {

// ERROR_PRIVILEGE_NOT_HELD: the caller's token lacks an enabled privilege the call needs.
inline constexpr std::uint32_t errorPrivilegeNotHeld = 1314;
// ERROR_BADDB: the file holds no hive.
inline constexpr std::uint32_t errorBadDatabase = 1009;

// RegLoadKeyW(HKEY_USERS, mountName, hiveFile). Needs SeBackupPrivilege and SeRestorePrivilege
// enabled. A name in use fails (ERROR_ALREADY_EXISTS), so does a file that the system holds
// loaded already (ERROR_SHARING_VIOLATION). Windows creates a missing file as an empty hive, so
// the caller examines the file before and after.
base::Error loadUserHive(std::string_view mountName, std::string_view hiveFile);

// RegUnLoadKeyW(HKEY_USERS, mountName). Fails with ERROR_ACCESS_DENIED while any key below the
// mount is open, in any process.
base::Error unloadUserHive(std::string_view mountName);

}  // namespace platform
