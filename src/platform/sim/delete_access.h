#pragma once
// The simulated open with delete access that both deletion and renaming start from.

#include <string_view>

#include "base/result.h"
#include "platform/files.h"

namespace platform {

// NtCreateFile of the entry `name` (one element) of `folder` with delete access, not following a
// reparse point, then GetFileInformationByHandleEx on that handle; both checkpoints carry the
// entry's full path. An entry whose deletion is pending refuses with ERROR_ACCESS_DENIED, one held
// without delete sharing with ERROR_SHARING_VIOLATION. With `readsData` the handle also reads the
// content.
base::Result<OpenedChild> openWithDeleteAccess(const FolderHandle& folder, std::string_view name,
                                               bool readsData = false);

}  // namespace platform
