#pragma once
// SIDs of the simulated machine in their binary Windows form, converted from and to their string
// form ("S-1-5-32-544") the way ConvertStringSidToSidW and ConvertSidToStringSidW do.

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Nothing for text that is no SID string.
std::optional<std::string> sidFromString(std::string_view text);
// Empty for bytes that are no valid SID.
std::string sidToString(std::string_view sid);

// Accounts a test's descriptors name.
inline constexpr std::string_view localSystemSid = "S-1-5-18";
inline constexpr std::string_view administratorsSid = "S-1-5-32-544";
inline constexpr std::string_view usersSid = "S-1-5-32-545";
inline constexpr std::string_view everyoneSid = "S-1-1-0";
inline constexpr std::string_view authenticatedUsersSid = "S-1-5-11";
inline constexpr std::string_view creatorOwnerSid = "S-1-3-0";
inline constexpr std::string_view trustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
inline constexpr std::string_view userSid = "S-1-5-21-1004336348-1177238915-682003330-1001";

}  // namespace sim
