// The restart of the simulated machine as far as the file system sees it: the deletions
// registered for it.

#include <mutex>

#include "platform/constants.h"
#include "platform/sim/file_system_editor.h"
#include "platform/sim/machine_state.h"

namespace sim {

std::vector<std::string> FileSystemEditor::restartDeletions() const {
  std::lock_guard lock(state_->mutex);
  return state_->restartDeletions;
}

void FileSystemEditor::restart() {
  std::lock_guard lock(state_->mutex);
  for (const auto& path : state_->restartDeletions) {
    std::uint64_t index = 0;
    if (state_->files.find(path, index) != platform::errorSuccess) continue;
    const FileEntry* entry = state_->files.entry(index);
    if (entry->directory && !entry->children.empty()) continue;
    (void)state_->files.remove(path);
  }
  state_->restartDeletions.clear();
}

}  // namespace sim
