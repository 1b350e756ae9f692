#pragma once
// Moving a file through the handle it was examined on: the file is opened relative to its folder
// without following, judged by the information of that handle, and that same handle is renamed
// beneath another folder handle, so no path is parsed again between the check and the move.

#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace platform {

// Opens the child `name` (one element) of `folder` for renaming without following a reparse
// point, and examines it on that same handle, identity included. Fails with
// ERROR_SHARING_VIOLATION (32) while another program holds the entry open without delete sharing,
// as a deletion does; the image of a running program can be opened and renamed.
base::Result<OpenedChild> openForRename(const FolderHandle& folder, std::string_view name);

// Moves the entry open as `entry` to the single name `newName` directly beneath the folder open
// as `target`, on the same volume (NtSetInformationFile, FileRenameInformation with `target` as
// its root directory). An existing entry of that name is never replaced (ERROR_ALREADY_EXISTS).
base::Error renameOpened(const EntryHandle& entry, const FolderHandle& target,
                         std::string_view newName);

}  // namespace platform
