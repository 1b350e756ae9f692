#pragma once
// Privileges of this process's own token.

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace platform {

// Lets an administrator open processes of other accounts, LocalSystem's among them, with any
// right; held by an elevated administrator's token, but disabled until enabled.
inline constexpr std::string_view debugPrivilege = "SeDebugPrivilege";
// Together they let an administrator load and unload another user's hive file under HKEY_USERS;
// held by an elevated administrator's token, disabled until enabled.
inline constexpr std::string_view backupPrivilege = "SeBackupPrivilege";
inline constexpr std::string_view restorePrivilege = "SeRestorePrivilege";

// ERROR_NOT_ALL_ASSIGNED: the token does not hold the privilege.
inline constexpr std::uint32_t errorNotAllAssigned = 1300;
// ERROR_NO_SUCH_PRIVILEGE: no privilege has that name.
inline constexpr std::uint32_t errorNoSuchPrivilege = 1313;

// Enables the privilege in the current process's token: OpenProcessToken (TOKEN_ADJUST_PRIVILEGES
// | TOKEN_QUERY), LookupPrivilegeValueW, AdjustTokenPrivileges. A token that does not hold it
// fails with ERROR_NOT_ALL_ASSIGNED, which the last call reports beside its success.
base::Error enablePrivilege(std::string_view name);

}  // namespace platform
