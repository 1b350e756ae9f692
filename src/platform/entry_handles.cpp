// The one way from an opened entry to a folder handle: only a plain directory, as examined on that
// very handle, becomes one. Both kinds hold the same native handle, so the conversion only
// changes its owner.

#include "platform/files.h"

namespace platform {

std::optional<FolderHandle> asFolder(OpenedChild&& opened) {
  if (!opened.information.isPlainDirectory()) return std::nullopt;
  return FolderHandle(opened.handle.release());
}

EntryHandle asEntry(FolderHandle&& folder) { return EntryHandle(folder.release()); }

}  // namespace platform
