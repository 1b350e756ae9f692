// Moving one entry by its index, as a rename through a handle on it does.

#include <algorithm>

#include "base/unicode.h"
#include "platform/constants.h"
#include "platform/sim/file_system.h"

namespace sim {

std::uint32_t FileSystem::moveEntry(std::uint64_t index, std::uint64_t folder,
                                    std::string_view name) {
  constexpr std::uint32_t errorNotSameDevice = 17;
  constexpr std::uint32_t errorInvalidName = 123;
  FileEntry& moving = entries_.at(index);
  // STATUS_DELETE_PENDING, or an entry whose name went already.
  if (moving.deletedFrom || moving.deletePending || moving.parent == 0) {
    return platform::errorAccessDenied;
  }
  if (!isEntryName(name)) return errorInvalidName;
  const FileEntry& target = entries_.at(folder);
  if (target.deletedFrom || !target.holdsEntries()) return platform::errorPathNotFound;
  if (target.volume != moving.volume) return errorNotSameDevice;
  for (std::uint64_t at = folder; at != 0; at = entries_.at(at).parent) {
    if (at == index) return platform::errorInvalidParameter;
  }
  if (auto existing = child(target, name); existing && *existing != index) {
    return platform::errorAlreadyExists;
  }
  FileEntry& oldFolder = entries_.at(moving.parent);
  std::erase(oldFolder.children, index);
  oldFolder.byName.erase(base::foldCase(moving.name));
  moving.parent = folder;
  moving.name = std::string(name);
  link(entries_.at(folder), index, name);
  return platform::errorSuccess;
}

}  // namespace sim
