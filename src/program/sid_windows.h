#pragma once
// Which accounts count as administrative for the ownership proofs.

#include <string_view>

namespace program {

// The TrustedInstaller service SID, compared by its string form, byte for byte.
inline constexpr std::string_view trustedInstallerSidString =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// BUILTIN\Administrators or LocalSystem; TrustedInstaller only when `admitTrustedInstaller`.
// `sid` is the binary SID.
bool isAdminSID(std::string_view sid, bool admitTrustedInstaller);

}  // namespace program
