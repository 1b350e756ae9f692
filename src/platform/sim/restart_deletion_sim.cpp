// Deletion at restart on the simulated machine: MoveFileExW (the path as subject) records the
// request, which needs an elevated caller as the system's registry value does; the editor's
// restart carries the requests out. The list is read back through RegGetValueW (the path asked
// about as subject); like the system's value ("MoveFileExW function", Microsoft Learn: the request
// is stored in PendingFileRenameOperations), it keeps one entry per request and grows with every
// registration of the same path.

#include <mutex>

#include "base/unicode.h"
#include "base/utf.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/restart_deletion.h"
#include "platform/sim/calls.h"

namespace platform {

base::Error deleteAtRestart(std::string_view path) {
  if (auto wide = base::toUtf16(path); !wide) return wide.error();
  auto caller = sim::enterLocked("MoveFileExW", path);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const sim::Process& process = *caller->process;
  if (!process.info.token.elevated && !process.runsAsLocalSystem()) {
    return windowsError(errorAccessDenied);
  }
  state.restartDeletions.emplace_back(path);
  return {};
}

base::Result<bool> deletionAtRestartPending(std::string_view path) {
  if (auto wide = base::toUtf16(path); !wide) return wide.error();
  auto caller = sim::enterLocked("RegGetValueW", path);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  for (const auto& queued : state.restartDeletions) {
    if (base::equalFold(queued, path)) return true;
  }
  return false;
}

}  // namespace platform
