#include "platform/sim/calls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors.h"

namespace sim {
namespace {

// The machine a test made current: the simulation's one global.
std::atomic<MachineState*> current{nullptr};

struct Binding {
  MachineState* state = nullptr;
  Process* process = nullptr;
};
thread_local Binding binding;

Caller callingThread(Operation operation) {
  if (binding.state != nullptr) return Caller{binding.state, binding.process};
  MachineState* state = current.load();
  if (state == nullptr) {
    // A platform call in the Linux build without a simulated machine is a fault of the test.
    std::fprintf(stderr, "sim: %s called without a current simulated machine\n",
                 std::string(operation.name()).c_str());
    std::abort();
  }
  return Caller{state, state->host};
}

}  // namespace

Checkpointed checkpoint(Operation operation, std::string_view subject) {
  Checkpointed result{callingThread(operation), std::nullopt, false};
  MachineState& state = *result.caller.state;
  CheckpointPass pass;
  {
    std::lock_guard lock(state.mutex);
    if (result.caller.process->ended()) {
      result.aborted = true;
      return result;
    }
    pass = state.checkpoints.pass(operation, subject);
  }
  for (auto& moment : pass.moments) {
    moment->action();
    std::lock_guard lock(state.mutex);
    Checkpoints::finished(*moment);
  }
  std::lock_guard lock(state.mutex);
  // A moment may have ended the caller.
  result.aborted = result.caller.process->ended();
  result.fault = pass.failure;
  return result;
}

base::Result<Caller> enter(Operation operation, std::string_view subject) {
  const Checkpointed passed = checkpoint(operation, subject);
  if (passed.aborted) return processAbortedError();
  if (passed.fault) return platform::windowsError(*passed.fault);
  return passed.caller;
}

base::Result<LockedCall> enterLocked(Operation operation, std::string_view subject) {
  auto caller = enter(operation, subject);
  if (!caller) return caller.error();
  std::unique_lock lock(caller->state->mutex);
  if (caller->process->ended()) return processAbortedError();
  return LockedCall{caller->state, caller->process, std::move(lock)};
}

std::optional<Caller> currentCaller() {
  if (binding.state != nullptr) return Caller{binding.state, binding.process};
  MachineState* state = current.load();
  if (state == nullptr) return std::nullopt;
  return Caller{state, state->host};
}

base::Error processAbortedError() { return platform::windowsError(errorProcessAborted); }

void bindThread(MachineState* state, Process* process) { binding = Binding{state, process}; }

MachineState* currentState() { return current.load(); }

void setCurrentState(MachineState* state) { current.store(state); }

}  // namespace sim
