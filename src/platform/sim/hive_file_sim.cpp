// Hive files on the simulated machine: CreateFileW and GetFileInformationByHandle, each passing
// its checkpoint with the file's path as its subject.

#include <mutex>

#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/hive_file.h"
#include "platform/sim/calls.h"

namespace platform {

base::Result<FileHandle> openHiveFile(std::string_view path) {
  if (auto wide = base::toUtf16(path); !wide) return wide.error();
  auto caller = sim::enterLocked("CreateFileW", path);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  if (!base::winpath::isDriveAbsolute(path)) return windowsError(errorPathNotFound);
  std::uint64_t index = 0;
  if (auto code = state.files.find(path, index); code != errorSuccess) return windowsError(code);
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder (or a link or junction to one) does not open.
  if (state.files.entry(index)->directory) return windowsError(errorAccessDenied);
  const auto open = state.files.open(index, caller->process->id());
  return FileHandle(state.handles.open(sim::ObjectKind::file, caller->process->id(), open));
}

base::Result<std::uint32_t> hiveFileAttributes(const FileHandle& file) {
  std::string subject;
  if (auto current = sim::currentCaller()) {
    std::lock_guard lock(current->state->mutex);
    if (const auto* handle = current->state->handles.find(file.raw(), sim::ObjectKind::file)) {
      if (const auto* open = current->state->files.opened(handle->object)) {
        subject = current->state->files.pathOf(open->index);
      }
    }
  }
  auto caller = sim::enterLocked("GetFileInformationByHandle", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const auto* handle = state.handles.find(file.raw(), sim::ObjectKind::file);
  if (handle == nullptr || handle->owner != caller->process->id()) {
    return windowsError(errorInvalidHandle);
  }
  const auto* open = state.files.opened(handle->object);
  if (open == nullptr) return windowsError(errorInvalidHandle);
  return state.files.entry(open->index)->allAttributes();
}

}  // namespace platform
