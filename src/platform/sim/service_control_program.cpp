#include "platform/sim/service_control_program.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "base/unicode.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/self.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace sim {
namespace {

constexpr std::uint32_t errorServiceCannotAcceptControl = 1061;
constexpr std::uint32_t errorServiceNotActive = 1062;
constexpr int usageExitCode = 1;

int failed(std::string_view call, std::uint32_t code) {
  (void)platform::writeStandardOutput("[SC] " + std::string(call) + " FAILED " +
                                      std::to_string(code) + ":\r\n\r\n");
  return static_cast<int>(code);
}

enum class Outcome { stopPending, hung };

// The service's own shutdown after it accepted the stop control: it reaches STOPPED at its time,
// and its process ends then. Nothing happens once the machine is being taken down, or when the
// service went or was started or stopped from outside meanwhile.
void finishStop(MachineState* state, std::uint64_t serviceId,
                std::chrono::steady_clock::time_point at) {
  std::unique_lock lock(state->mutex);
  state->changed.wait_until(lock, at, [state] { return state->closing; });
  if (state->closing) return;
  ServiceRecord* record = state->services.byId(serviceId, state->processes);
  if (record == nullptr || record->stopsAt != at) return;
  record->stopsAt.reset();
  record->spec.running = false;
  if (record->spec.processId) endProcessLocked(*state, *record->spec.processId, 0, false);
  state->changed.notify_all();
}

// Under the lock: the stop control's outcome, or the code sc.exe fails with.
std::optional<std::uint32_t> sendStop(MachineState& state, const Caller& caller,
                                      const std::string& name, Outcome& outcome,
                                      std::string_view& failedCall) {
  state.services.countStopRequest(name);
  failedCall = "OpenService";
  const bool elevated = caller.process->info.token.elevated;
  ServiceRecord* record = state.services.find(name, state.processes);
  if (record == nullptr) return platform::errorServiceDoesNotExist;
  if (record->markedForDeletion) return platform::errorServiceMarkedForDelete;
  if (!elevated) return platform::errorAccessDenied;
  failedCall = "ControlService";
  if (!ServiceControl::running(*record, state.processes)) return errorServiceNotActive;
  // A service that is stopping already accepts no further control.
  if (record->stopsAt) return errorServiceCannotAcceptControl;
  switch (record->spec.onStop) {
    case StopResponse::refuses:
      return errorServiceCannotAcceptControl;
    case StopResponse::hangs:
      outcome = Outcome::hung;
      return std::nullopt;
    case StopResponse::stops:
      break;
  }
  const auto at = std::chrono::steady_clock::now() + record->spec.stopTime;
  record->stopsAt = at;
  state.threads.emplace_back(finishStop, &state, record->id, at);
  outcome = Outcome::stopPending;
  return std::nullopt;
}

}  // namespace

int serviceControlMain(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2 || !base::equalFold(arguments[0], "stop")) {
    (void)platform::writeStandardOutput("DESCRIPTION:\r\n        sc stop [service name]\r\n");
    return usageExitCode;
  }
  const std::string& name = arguments[1];
  auto caller = enter("ControlService", name);
  if (!caller) return failed("ControlService", caller.error().ownWindowsCode().value_or(1));
  Outcome outcome = Outcome::stopPending;
  std::string_view failedCall;
  std::optional<std::uint32_t> failure;
  {
    std::lock_guard lock(caller->state->mutex);
    if (caller->process->ended()) return usageExitCode;
    failure = sendStop(*caller->state, *caller, name, outcome, failedCall);
  }
  if (failure) return failed(failedCall, *failure);
  if (outcome == Outcome::hung) {
    // Waits for the service's answer that never comes; only termination ends it.
    platform::sleepFor(std::chrono::hours(24 * 365));
    return usageExitCode;
  }
  // The control was accepted; the service is still on its way down.
  (void)platform::writeStandardOutput("\r\nSERVICE_NAME: " + name +
                                      " \r\n        STATE              : 3  STOP_PENDING \r\n");
  return 0;
}

void installServiceControlProgram(MachineState& state) {
  std::lock_guard lock(state.mutex);
  (void)state.files.createFolder("C:\\Windows\\System32");
  state.programs.add(serviceControlProgram, serviceControlMain);
}

}  // namespace sim
