#pragma once
// Files the program writes to, such as its log: opened below a verified folder handle without
// following a reparse point, for appending only, and created with a DACL of their own instead of
// whatever the folder would pass on.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"
#include "platform/security.h"

namespace platform {

// FILE_ALL_ACCESS and FILE_GENERIC_READ.
inline constexpr std::uint32_t fileAllAccess = 0x001F01FF;
inline constexpr std::uint32_t fileGenericRead = 0x00120089;

struct AllowedAccess {
  WellKnownSid account;
  std::uint32_t mask = 0;
};

struct OpenedForAppend {
  FileHandle handle;
  // Examined on the handle: for an existing entry, what is there (a link shows as a link).
  FileInformation information;
  bool created = false;
};

// NtCreateFile of `name` (one element) relative to `folder`: FILE_OPEN_IF with FILE_APPEND_DATA,
// sharing reading only, FILE_NON_DIRECTORY_FILE and FILE_OPEN_REPARSE_POINT. An existing entry is
// opened as itself, a symbolic link as the link (a folder, or a link to one, fails with
// ERROR_ACCESS_DENIED); a missing one is created with a protected DACL that allows exactly
// `access`, nothing inherited. Nothing is written: the caller judges the information first.
base::Result<OpenedForAppend> openForAppend(const FolderHandle& folder, std::string_view name,
                                            std::span<const AllowedAccess> access);

// WriteFile of all of `bytes` at the end of the file open as `file`.
base::Error appendTo(const FileHandle& file, std::string_view bytes);

}  // namespace platform
