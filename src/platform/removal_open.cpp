// The open that deletion starts from, the same sequence on every backend, so that its fallbacks
// are the ones the simulated machine answers and the fault sweep reaches.

#include <string>

#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/files.h"

namespace platform {
namespace {

// `shown` is the name the information carries; `listedAsFolder` asks for a folder's rights in the
// first open, which anything but a folder then refuses.
template <class Name>
base::Result<OpenedChild> openAndExamine(const FolderHandle& folder, const Name& name,
                                         std::string shown, bool listedAsFolder) {
  RemovalAccess access;
  access.list = listedAsFolder;
  access.directoryOnly = listedAsFolder;
  auto opened = openEntryForRemoval(folder, name, access);
  // No longer the folder listed: opened as whatever stands there now, and examined.
  if (!opened && listedAsFolder && base::hasWindowsCode(opened.error(), errorDirectory)) {
    return openAndExamine(folder, name, std::move(shown), false);
  }
  // An entry whose permissions grant deletion without the right to change its attributes can
  // still go where no read-only mark stands in the way, so that right is dropped when refused.
  if (!opened && base::hasWindowsCode(opened.error(), errorAccessDenied)) {
    access.writeAttributes = false;
    opened = openEntryForRemoval(folder, name, access);
  }
  if (!opened) return opened.error();
  // One call for the kind and the attributes: every entry of a tree passes here.
  auto information = examineKind(*opened);
  if (!information) return information.error();
  information->name = std::move(shown);
  if (!information->isPlainDirectory() || access.list) {
    return OpenedChild{std::move(*opened), std::move(*information)};
  }
  // A folder is reopened through its first handle to list it too, so it is the entry examined.
  access.list = true;
  auto listable = reopenEntry(*opened, access);
  if (!listable) return listable.error();
  return OpenedChild{std::move(*listable), std::move(*information)};
}

}  // namespace

base::Result<OpenedChild> openForRemoval(const FolderHandle& folder, std::string_view name) {
  return openAndExamine(folder, name, std::string(name), false);
}

base::Result<OpenedChild> openForRemoval(const FolderHandle& folder, const DirectoryEntry& listed) {
  return openAndExamine(folder, listed, listed.name,
                        listed.isDirectory() && !listed.isReparsePoint());
}

}  // namespace platform
