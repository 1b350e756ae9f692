#include "program/policy_windows.h"

#include "base/format.h"
#include "program/files_windows.h"

namespace program {

base::Result<std::string> readSmall(std::string_view folder, std::string_view name) {
  FolderWalk walk;
  auto handle = walk.open(folder);
  if (!handle) return handle.error();
  // Opened once without following and examined on that handle: what is read is what was checked.
  auto file = platform::openForReading(**handle, name);
  if (!file) return file.error();
  auto information = platform::examineOpened(*file);
  if (!information) return information.error();
  if (!information->isRegular()) return base::errorf("umgeleitete Datei: %s", {name});
  // One byte past the limit tells a file of exactly the limit from a longer one without reading
  // the rest of it.
  auto read = platform::readAtMost(*file, smallFileLimit + 1);
  if (read.bytes.size() > smallFileLimit) return base::errorf("Datei %s ist zu groß", {name});
  if (read.error.failed()) return read.error;
  return std::move(read.bytes);
}

}  // namespace program
