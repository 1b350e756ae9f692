#include <mutex>
#include <string_view>

#include "platform/handle.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace sim {

void closeCallerHandle(sim::Operation operation, HandleTable::Raw raw) {
  if (!sim::currentCaller()) return;
  const auto passed = sim::checkpoint(operation);
  if (passed.aborted) return;
  sim::MachineState& state = *passed.caller.state;
  std::lock_guard lock(state.mutex);
  if (passed.caller.process->ended()) return;
  sim::closeHandleLocked(state, raw);
}

}  // namespace sim

namespace platform {

void MutexTag::close(std::uintptr_t raw) noexcept { sim::closeCallerHandle("CloseHandle", raw); }
void JobTag::close(std::uintptr_t raw) noexcept { sim::closeCallerHandle("CloseHandle", raw); }
void ServiceManagerTag::close(std::uintptr_t raw) noexcept {
  sim::closeCallerHandle("CloseServiceHandle", raw);
}

}  // namespace platform
