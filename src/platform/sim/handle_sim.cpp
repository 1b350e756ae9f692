#include <mutex>
#include <string_view>

#include "platform/handle.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

// Closing cannot fail; a fault at it is ignored. A terminated process's handles are closed
// already, so its own closing has nothing left to do.
void closeHandle(std::string_view operation, std::uintptr_t raw) {
  if (!sim::currentCaller()) return;
  const auto passed = sim::checkpoint(operation);
  if (passed.aborted) return;
  sim::MachineState& state = *passed.caller.state;
  std::lock_guard lock(state.mutex);
  if (passed.caller.process->ended()) return;
  sim::closeHandleLocked(state, raw);
}

}  // namespace

void MutexTag::close(std::uintptr_t raw) noexcept { closeHandle("CloseHandle", raw); }
void JobTag::close(std::uintptr_t raw) noexcept { closeHandle("CloseHandle", raw); }
void ServiceManagerTag::close(std::uintptr_t raw) noexcept {
  closeHandle("CloseServiceHandle", raw);
}

}  // namespace platform
