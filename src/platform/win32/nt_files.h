#pragma once
// The native calls behind folder handles: opens relative to an open folder that never follow a
// reparse point, the examination of an opened handle, and directory reads.

#include <windows.h>
#include <winternl.h>

#include <string_view>

#include "base/result.h"
#include "platform/files.h"
#include "platform/win32/kernel_handle.h"

namespace platform::win32 {

// A folder handle: enough to list it, to examine it and to open names below it.
inline constexpr ACCESS_MASK folderAccess =
    SYNCHRONIZE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE;
// Only the attributes: succeeds on files that others hold open without sharing.
inline constexpr ACCESS_MASK examineAccess = SYNCHRONIZE | FILE_READ_ATTRIBUTES;
inline constexpr ACCESS_MASK readAccess = SYNCHRONIZE | FILE_READ_DATA | FILE_READ_ATTRIBUTES;

// NtCreateFile of the existing `name` relative to `root`, or of the NT path `name` when `root` is
// null, opening a reparse point itself instead of what it points to, for synchronous use, sharing
// reading, writing and deletion. An empty name reopens `root`. Extra create options (such as
// FILE_DIRECTORY_FILE) are added to those. The native status is stored in `status` when given,
// for the callers that tell apart failures Windows' error code merges.
base::Result<KernelHandle> openNoFollow(HANDLE root, std::wstring_view name, ACCESS_MASK access,
                                        ULONG extraOptions = 0, NTSTATUS* status = nullptr);

// The information of the entry open as `handle`, under the name it was opened by. (The name a
// handle reports of itself is no better: under Wine it is the name of a Unix link's target.)
base::Result<FileInformation> informationOf(HANDLE handle, std::wstring_view name);

// One NtQueryDirectoryFile call filling `buffer` with FILE_FULL_DIR_INFORMATION records; `restart`
// begins at the first entry. The number of bytes filled is stored in `filled`.
NTSTATUS queryDirectory(HANDLE folder, void* buffer, ULONG size, bool restart, ULONG& filled);

}  // namespace platform::win32
