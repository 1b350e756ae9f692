#pragma once
// A registry hive file examined by its full path before it is loaded: opened for its attributes
// only, on the file itself rather than on what a link or other reparse point there leads to. Such
// a handle takes no part in sharing, so it pins nothing: the file can be renamed or replaced under
// it. Only once the hive is loaded does the system hold the file; the caller then examines the
// name again and compares the file's identity with the first examination.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace platform {

// CreateFileW with FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING and
// FILE_FLAG_OPEN_REPARSE_POINT.
base::Result<FileHandle> openHiveFile(std::string_view path);
// dwFileAttributes of GetFileInformationByHandle on that handle.
base::Result<std::uint32_t> hiveFileAttributes(const FileHandle& file);

}  // namespace platform
