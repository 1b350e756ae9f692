#include <mutex>

#include "base/utf.h"
#include "platform/mutex.h"
#include "platform/sim/calls.h"

namespace platform {

base::Result<CreatedMutex> createMutex(std::string_view name) {
  if (auto wide = base::toUtf16(name); !wide) return wide.error();
  auto caller = sim::enter("CreateMutexW", name);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  sim::HandleTable::Raw raw = 0;
  bool existed = false;
  {
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    const auto opened = state.mutexes.open(name);
    raw = state.handles.open(sim::ObjectKind::mutex, caller->process->id(), opened.id);
    existed = opened.existed;
  }
  return CreatedMutex{MutexHandle(raw), existed};
}

}  // namespace platform
