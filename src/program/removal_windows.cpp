#include "program/removal_windows.h"

#include <string>

#include "base/format.h"
#include "base/winpath.h"
#include "platform/files.h"
#include "program/files_windows.h"

namespace program {

base::Error removeTarget(std::string_view path, bool tree) {
  const std::string cleaned = base::winpath::clean(path);
  auto parent = directory(base::winpath::parent(cleaned));
  if (!parent) return base::isFileNotFound(parent.error()) ? base::Error() : parent.error();

  const std::string name = base::winpath::lastElement(cleaned);
  auto found = platform::examine(*parent, name);
  if (!found) return base::isFileNotFound(found.error()) ? base::Error() : found.error();

  base::Error removal;
  if (found->isDirectory()) {
    if (!tree) return base::errorf("unerwarteter Ordner statt Datei: %s", {path});
    removal = platform::removeTree(*parent, name);
  } else {
    // A link or junction is no folder here, whatever it points to: it goes as itself.
    removal = platform::removeChild(*parent, name);
  }
  if (removal) return removal;

  // A deletion can report success while the entry lingers (another handle still open on it), so
  // only its absence counts.
  auto after = platform::examine(*parent, name);
  if (!after) return base::isFileNotFound(after.error()) ? base::Error() : after.error();
  return base::errorf("noch vorhanden: %s", {path});
}

}  // namespace program
