#pragma once
// How a platform call reaches the simulated machine: the calling thread belongs to a simulated
// process (set when the machine starts the thread) or, for any other thread, to the machine's
// host process; the call then passes the checkpoint of its operation.
//
// A process that was terminated keeps its thread, since a thread cannot be stopped from outside;
// from then on each of its calls fails with ERROR_PROCESS_ABORTED and has no effect.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "platform/sim/machine_state.h"
#include "platform/sim/operation.h"

namespace sim {

// The code every platform call of a terminated process fails with.
inline constexpr std::uint32_t errorProcessAborted = 1067;

struct Caller {
  MachineState* state;
  Process* process;
};

struct Checkpointed {
  Caller caller;
  // The code of a fault due at this call.
  std::optional<std::uint32_t> fault;
  // The caller has been terminated.
  bool aborted = false;
};

// Runs the moments due at `operation` and tells whether a fault is due; for operations that
// report failure in their own way or cannot fail at all.
Checkpointed checkpoint(Operation operation, std::string_view subject = {});
// The same for operations that return errors: a due fault, or the caller's termination, becomes
// the error. The caller re-tests `process->ended()` under the lock before it acts, as
// enterLocked does.
base::Result<Caller> enter(Operation operation, std::string_view subject = {});
// A call that passed its checkpoint, holding the machine's lock, its caller still running: the
// preamble of a binding that acts on the machine at once.
struct LockedCall {
  MachineState* state;
  Process* process;
  std::unique_lock<std::mutex> lock;
};
base::Result<LockedCall> enterLocked(Operation operation, std::string_view subject = {});
// The caller without a checkpoint; no value when no machine is current.
std::optional<Caller> currentCaller();
base::Error processAbortedError();

// Binds the calling thread to a process of `state` (both null to unbind).
void bindThread(MachineState* state, Process* process);

// The machine that threads without a binding use.
MachineState* currentState();
void setCurrentState(MachineState* state);

}  // namespace sim
