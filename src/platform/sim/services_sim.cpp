#include <mutex>

#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/sim/calls.h"

namespace platform {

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

}  // namespace platform
