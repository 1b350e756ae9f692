#pragma once
// The owner and DACL of a file or folder, read from a handle opened on the entry itself (never by
// resolving its path again), in a form the program can judge on every backend: SIDs in their
// binary Windows form, and each access control entry with its type, flags, mask and SID.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace platform {

// Access control entry types and flags with Windows' numbers.
inline constexpr std::uint8_t aceAccessAllowed = 0;
inline constexpr std::uint8_t aceAccessDenied = 1;
inline constexpr std::uint8_t aceSystemAudit = 2;
inline constexpr std::uint8_t aceAccessAllowedObject = 5;
inline constexpr std::uint8_t aceAccessAllowedCallback = 9;
inline constexpr std::uint8_t aceAccessAllowedCallbackObject = 11;
inline constexpr std::uint8_t aceInheritOnly = 0x08;

struct AccessEntry {
  std::uint8_t type = aceAccessAllowed;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;
  // Read for allow and deny entries only; empty for every other type.
  std::string sid;
  // GetAce failed for this index: nothing else of the entry is known, and no later entry is read.
  base::Error error;
};

struct ObjectSecurity {
  // The owner SID; empty with `ownerError` when it could not be taken from the descriptor.
  std::string owner;
  base::Error ownerError;
  // GetSecurityDescriptorDacl failed.
  base::Error daclError;
  bool daclPresent = false;
  // A present DACL that is NULL: it grants everybody everything.
  bool daclNull = false;
  std::vector<AccessEntry> entries;
};

struct ExaminedSecurity {
  FileInformation information;
  ObjectSecurity security;
};

// Opens the child `name` (one element) of `folder` without following a reparse point, examines
// it and reads its owner and DACL (GetSecurityInfo) on that same handle, then closes it.
base::Result<ExaminedSecurity> securityOfChild(const FolderHandle& folder, std::string_view name);

enum class WellKnownSid : std::uint32_t {
  localSystem = 22,            // WinLocalSystemSid, S-1-5-18
  builtinAdministrators = 26,  // WinBuiltinAdministratorsSid, S-1-5-32-544
  builtinUsers = 27,           // WinBuiltinUsersSid, S-1-5-32-545
};

// IsWellKnownSid on the binary SID; false for bytes that are no valid SID.
bool isWellKnownSid(std::string_view sid, WellKnownSid kind);
// ConvertSidToStringSidW; empty when the conversion fails.
std::string sidString(std::string_view sid);

}  // namespace platform
