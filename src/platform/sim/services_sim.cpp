// The service control manager of the simulated machine. The checkpoints of the calls on a service
// are named by the service's name as stored.

#include <mutex>
#include <string>
#include <utility>

#include "base/utf.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

// ERROR_INVALID_NAME and ERROR_INVALID_LEVEL.
constexpr std::uint32_t invalidNameError = 123;
constexpr std::uint32_t scManagerConnect = 0x0001;
constexpr std::uint32_t serviceQueryConfig = 0x0001;
constexpr std::uint32_t deleteRight = 0x00010000;

// The levels QueryServiceConfig2W knows, from the description (1) to launch protection (12), as
// Microsoft Learn lists them in "QueryServiceConfig2W function (winsvc.h)"; any other level is
// ERROR_INVALID_LEVEL.
bool isConfigLevel(std::uint32_t level) { return (level >= 1 && level <= 9) || level == 12; }

std::string serviceNameOf(const ServiceHandle& handle) {
  auto caller = sim::currentCaller();
  if (!caller) return {};
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  const sim::HandleEntry* entry = state.handles.find(handle.raw(), sim::ObjectKind::service);
  if (entry == nullptr) return {};
  std::uint32_t access = 0;
  const sim::ServiceRecord* record = state.services.opened(entry->object, access);
  return record == nullptr ? std::string() : record->spec.name;
}

// Runs `act(record)` under the lock for a service handle opened with all of the `needed` rights.
template <class Act>
auto withService(sim::Operation operation, const ServiceHandle& handle, std::uint32_t needed,
                 Act act)
    -> decltype(act(std::declval<sim::ServiceRecord&>(), std::declval<sim::MachineState&>())) {
  auto caller = sim::enterLocked(operation, serviceNameOf(handle));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const sim::HandleEntry* entry = state.handles.find(handle.raw(), sim::ObjectKind::service);
  if (entry == nullptr) return windowsError(errorInvalidHandle);
  std::uint32_t access = 0;
  sim::ServiceRecord* record = state.services.opened(entry->object, access);
  if (record == nullptr) return windowsError(errorInvalidHandle);
  if ((access & needed) != needed) return windowsError(errorAccessDenied);
  return act(*record, state);
}

}  // namespace

void ServiceTag::close(std::uintptr_t raw) noexcept {
  sim::closeCallerHandle("CloseServiceHandle", raw);
}

base::Result<ServiceManagerHandle> openServiceManager(std::uint32_t access) {
  auto caller = sim::enter("OpenSCManagerW");
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  sim::HandleTable::Raw raw = 0;
  std::uint32_t code = errorSuccess;
  {
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    code = sim::ServiceControl::checkAccess(access, caller->process->info.token.elevated);
    if (code == errorSuccess) {
      const auto connection = state.services.connect(access);
      raw = state.handles.open(sim::ObjectKind::serviceManager, caller->process->id(), connection);
    }
  }
  if (code != errorSuccess) return windowsError(code);
  return ServiceManagerHandle(raw);
}

base::Result<ServiceHandle> openService(const ServiceManagerHandle& manager, std::string_view name,
                                        std::uint32_t access) {
  if (auto wide = base::toUtf16(name); !wide) return wide.error();
  auto caller = sim::enterLocked("OpenServiceW", name);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const sim::HandleEntry* entry =
      state.handles.find(manager.raw(), sim::ObjectKind::serviceManager);
  if (entry == nullptr) return windowsError(errorInvalidHandle);
  const auto rights = state.services.connection(entry->object);
  if (!rights) return windowsError(errorInvalidHandle);
  if ((*rights & scManagerConnect) == 0) return windowsError(errorAccessDenied);
  if (!sim::ServiceControl::isServiceName(name)) return windowsError(invalidNameError);

  const sim::ServiceRecord* record = state.services.find(name, state.processes);
  if (record == nullptr) return windowsError(errorServiceDoesNotExist);
  if (record->markedForDeletion) return windowsError(errorServiceMarkedForDelete);
  if (auto denied =
          sim::ServiceControl::checkServiceAccess(access, caller->process->info.token.elevated)) {
    return windowsError(denied);
  }
  std::uint64_t opened = 0;
  if (auto code = state.services.open(name, access, state.processes, opened)) {
    return windowsError(code);
  }
  return ServiceHandle(state.handles.open(sim::ObjectKind::service, caller->process->id(), opened));
}

base::Result<std::string> queryServiceCommandLine(const ServiceHandle& service) {
  return withService(
      "QueryServiceConfigW", service, serviceQueryConfig,
      [](sim::ServiceRecord& record, sim::MachineState&) -> base::Result<std::string> {
        return record.spec.commandLine;
      });
}

base::Error queryServiceConfig2(const ServiceHandle& service, std::uint32_t level) {
  return withService("QueryServiceConfig2W", service, serviceQueryConfig,
                     [level](sim::ServiceRecord& record, sim::MachineState&) -> base::Error {
                       if (!isConfigLevel(level)) return windowsError(errorInvalidLevel);
                       auto unreadable = record.spec.unreadableLevels.find(level);
                       if (unreadable != record.spec.unreadableLevels.end()) {
                         return windowsError(unreadable->second);
                       }
                       return {};
                     });
}

base::Error deleteService(const ServiceHandle& service) {
  return withService("DeleteService", service, deleteRight,
                     [](sim::ServiceRecord& record, sim::MachineState& state) -> base::Error {
                       if (auto code = state.services.markForDeletion(record, state.processes)) {
                         return windowsError(code);
                       }
                       return {};
                     });
}

}  // namespace platform
