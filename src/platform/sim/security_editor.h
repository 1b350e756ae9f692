#pragma once
// A test's hands on the security descriptors of the current machine's files and folders.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/security.h"

namespace sim {

// Gives the entry at the drive-absolute `path` this owner and DACL; false when there is no entry.
bool setSecurity(std::string_view path, platform::ObjectSecurity security);

// An allow or deny entry for the account with this SID string.
platform::AccessEntry accessEntry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                  std::string_view sid);
// The owner SID string and a present DACL of these entries.
platform::ObjectSecurity descriptor(std::string_view owner,
                                    std::vector<platform::AccessEntry> entries);

}  // namespace sim
