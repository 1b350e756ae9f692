#include "program/removal_windows.h"

#include <string>

#include "base/format.h"
#include "base/winpath.h"
#include "platform/files.h"
#include "program/files_windows.h"
#include "program/tree_removal_windows.h"

namespace program {

namespace {

base::Error removeEntry(FolderWalk& walk, std::string_view path, bool tree,
                        std::span<const std::string_view> last) {
  const std::string cleaned = base::winpath::clean(path);
  // The walk now holds nothing below the parent, so no handle of its own keeps the entry.
  auto found = walk.parentOf(cleaned);
  if (!found) return base::isFileNotFound(found.error()) ? base::Error() : found.error();
  const platform::FolderHandle& parent = **found;

  const std::string name = base::winpath::lastElement(cleaned);
  {
    // Examined on the handle it is deleted through, so nothing swapped in after the examination
    // is what goes.
    auto opened = platform::openForRemoval(parent, name);
    if (!opened) {
      if (base::isFileNotFound(opened.error())) return {};
      return deletionFailure(cleaned, opened.error());
    }
    if (opened->information.isDirectory() && !tree) {
      return base::errorf("unerwarteter Ordner statt Datei: %s", {path});
    }
    // A link or junction is no folder here, whatever it points to: it goes as itself.
    if (auto removal = removeOpened(std::move(*opened), cleaned, last); removal.failed())
      return removal;
  }

  return confirmGone(parent, name, path);
}

}  // namespace

base::Error removeFile(std::string_view path) {
  FolderWalk walk;
  return removeEntry(walk, path, false, {});
}

base::Error removeFile(FolderWalk& walk, std::string_view path) {
  return removeEntry(walk, path, false, {});
}

base::Error removeTree(std::string_view path, TreeRemoval options) {
  FolderWalk walk;
  return removeEntry(walk, path, true, options.last);
}

base::Error removeTree(FolderWalk& walk, std::string_view path, TreeRemoval options) {
  return removeEntry(walk, path, true, options.last);
}

base::Error confirmGone(const platform::FolderHandle& parent, std::string_view name,
                        std::string_view path) {
  // A deletion can report success while the entry lingers (another handle still open on it, or
  // something new under the name), so only its absence counts.
  auto after = platform::examine(parent, name);
  if (!after) {
    // A name that lingers until other handles close cannot be opened at all.
    return base::isFileNotFound(after.error())
               ? base::Error()
               : deletionFailure(base::winpath::clean(path), after.error());
  }
  return base::errorf("noch vorhanden: %s", {path});
}

}  // namespace program
