// Renaming through handles on the simulated machine: the open passes the checkpoint NtCreateFile
// and the examination GetFileInformationByHandleEx, both with the entry's full path; the rename
// passes NtSetInformationFile with the entry's path as it was before the move. An entry held
// without delete sharing cannot be opened for it (ERROR_SHARING_VIOLATION); a running program's
// image can, and its process then reports the new path, as Windows names a moved image.

#include <mutex>

#include "base/unicode.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/rename.h"
#include "platform/sim/calls.h"
#include "platform/sim/delete_access.h"

namespace platform {
namespace {

// The entry behind a folder handle of the caller, or nothing.
const sim::OpenFile* openOf(const sim::MachineState& state, const sim::Process& caller,
                            std::uintptr_t raw) {
  const sim::HandleEntry* handle = state.handles.find(raw, sim::ObjectKind::folder);
  if (handle == nullptr || handle->owner != caller.id()) return nullptr;
  return state.files.opened(handle->object);
}

std::string pathBelow(std::uintptr_t raw, std::string_view name) {
  auto caller = sim::currentCaller();
  if (!caller) return std::string(name);
  std::lock_guard lock(caller->state->mutex);
  const sim::OpenFile* open = openOf(*caller->state, *caller->process, raw);
  if (open == nullptr) return std::string(name);
  const std::string folder = caller->state->files.pathOf(open->index);
  return name.empty() ? folder : base::winpath::join({folder, name});
}

}  // namespace

base::Result<OpenedChild> openForRename(const FolderHandle& folder, std::string_view name) {
  return openWithDeleteAccess(folder, name);
}

base::Error renameOpened(const EntryHandle& entry, const FolderHandle& target,
                         std::string_view newName) {
  if (auto wide = base::toUtf16(newName); !wide) return wide.error();
  auto caller = sim::enterLocked("NtSetInformationFile", pathBelow(entry.raw(), {}));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const sim::OpenFile* moving = openOf(state, *caller->process, entry.raw());
  const sim::OpenFile* folder = openOf(state, *caller->process, target.raw());
  if (moving == nullptr || folder == nullptr) return windowsError(errorInvalidHandle);
  const std::uint64_t index = moving->index;
  const std::string oldPath = state.files.pathOf(index);
  if (auto code = state.files.moveEntry(index, folder->index, newName); code != errorSuccess) {
    return windowsError(code);
  }
  const std::string newPath = state.files.pathOf(index);
  for (sim::Process* process : state.processes.all()) {
    if (!process->ended() &&
        base::equalFold(base::winpath::clean(process->info.imagePath), oldPath)) {
      state.processes.setImagePath(*process, newPath);
    }
  }
  return {};
}

}  // namespace platform
