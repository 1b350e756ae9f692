// Waiting for and owning named mutexes on the simulated machine. Ownership belongs to the calling
// thread of the calling process; a mutex whose owning process has ended is handed to the next
// waiter as abandoned. Checkpoints: CreateMutexExW (the name), WaitForSingleObject and
// ReleaseMutex (the mutex's name).

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "base/utf.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/mutex_wait.h"
#include "platform/sim/calls.h"

namespace platform {
namespace {

constexpr std::uint32_t errorNotOwner = 288;

// The mutex behind a handle of the calling process; 0 when it is none.
std::uint64_t mutexOf(const sim::MachineState& state, const sim::Process& caller,
                      std::uintptr_t raw) {
  const sim::HandleEntry* handle = state.handles.find(raw, sim::ObjectKind::mutex);
  if (handle == nullptr || handle->owner != caller.id()) return 0;
  return handle->object;
}

std::string nameBehind(std::uintptr_t raw) {
  auto caller = sim::currentCaller();
  if (!caller) return {};
  std::lock_guard lock(caller->state->mutex);
  const auto id = mutexOf(*caller->state, *caller->process, raw);
  return id == 0 ? std::string() : caller->state->mutexes.nameOf(id);
}

}  // namespace

base::Result<CreatedMutex> openMutexForWaiting(std::string_view name) {
  if (auto wide = base::toUtf16(name); !wide) return wide.error();
  auto caller = sim::enterLocked("CreateMutexExW", name);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const auto opened = state.mutexes.open(name);
  const auto raw = state.handles.open(sim::ObjectKind::mutex, caller->process->id(), opened.id);
  return CreatedMutex{MutexHandle(raw), opened.existed};
}

base::Result<MutexWait> waitForMutex(const MutexHandle& mutex, std::chrono::milliseconds timeout) {
  auto caller = sim::enter("WaitForSingleObject", nameBehind(mutex.raw()));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto thread = std::this_thread::get_id();
  std::unique_lock lock(state.mutex);
  const auto id = mutexOf(state, *caller->process, mutex.raw());
  if (id == 0) return windowsError(errorInvalidHandle);
  auto result = sim::MutexTable::Acquired::busy;
  auto tryNow = [&] {
    if (caller->process->ended()) return true;
    const sim::Process* owner = state.processes.find(state.mutexes.ownerOf(id));
    result = state.mutexes.acquire(id, caller->process->id(), thread,
                                   owner != nullptr && owner->ended());
    return result != sim::MutexTable::Acquired::busy;
  };
  state.changed.wait_until(lock, deadline, tryNow);
  if (caller->process->ended()) return sim::processAbortedError();
  if (result == sim::MutexTable::Acquired::obtained) return MutexWait::obtained;
  if (result == sim::MutexTable::Acquired::abandoned) return MutexWait::abandoned;
  return MutexWait::timedOut;
}

base::Error releaseMutex(const MutexHandle& mutex) {
  auto caller = sim::enter("ReleaseMutex", nameBehind(mutex.raw()));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  {
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    const auto id = mutexOf(state, *caller->process, mutex.raw());
    if (id == 0) return windowsError(errorInvalidHandle);
    if (!state.mutexes.releaseOwned(id, caller->process->id(), std::this_thread::get_id())) {
      return windowsError(errorNotOwner);
    }
  }
  state.changed.notify_all();
  return {};
}

}  // namespace platform
