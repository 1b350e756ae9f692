// Deletion at restart on the simulated machine: MoveFileExW (the path as subject) records the
// request, which needs an elevated caller as the system's registry value does; the editor's
// restart carries the requests out.

#include <mutex>

#include "base/utf.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/restart_deletion.h"
#include "platform/sim/calls.h"

namespace platform {

base::Error deleteAtRestart(std::string_view path) {
  if (auto wide = base::toUtf16(path); !wide) return wide.error();
  auto caller = sim::enter("MoveFileExW", path);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  const sim::Process& process = *caller->process;
  if (!process.info.token.elevated && !process.runsAsLocalSystem()) {
    return windowsError(errorAccessDenied);
  }
  state.restartDeletions.emplace_back(path);
  return {};
}

}  // namespace platform
