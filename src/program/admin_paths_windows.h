#pragma once
// The proof that files and folders are owned by an administrative account and cannot be changed
// by any other, before the removal trusts what they hold or acts inside them.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace program {

// Rights that let an account change an object: GENERIC_ALL, GENERIC_WRITE, WRITE_OWNER, WRITE_DAC,
// DELETE, FILE_WRITE_ATTRIBUTES, FILE_DELETE_CHILD, FILE_WRITE_EA, FILE_APPEND_DATA and
// FILE_WRITE_DATA.
inline constexpr std::uint32_t modifyingRights = 0x500D0156;

// Examines the paths in list order (the outermost folder first); the first failure ends the
// check. Each entry's owner and DACL are read on a handle opened on the entry itself through its
// verified parent folder, so a redirected entry is refused rather than judged for its target.
base::Error verifyAdminPaths(const std::vector<std::string>& paths, bool admitTrustedInstaller);

// The policy folder's parent, the folder, then each of `names` inside it; TrustedInstaller is not
// admitted.
base::Error verifyPolicyACL(std::string_view folder, const std::vector<std::string>& names);

}  // namespace program
