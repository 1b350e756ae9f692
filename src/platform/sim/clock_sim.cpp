#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/clock.h"
#include "platform/sim/calls.h"

namespace platform {

void sleepFor(std::chrono::nanoseconds duration) {
  // Sleep cannot fail; a fault at it is ignored.
  const auto passed = sim::checkpoint("Sleep");
  if (passed.aborted) return;
  // A year stands for "forever" and keeps the deadline from overflowing.
  const auto bounded = std::min<std::chrono::nanoseconds>(duration, std::chrono::hours(24 * 365));
  const auto deadline = std::chrono::steady_clock::now() + bounded;
  sim::MachineState& state = *passed.caller.state;
  std::unique_lock lock(state.mutex);
  state.changed.wait_until(lock, deadline, [&] { return passed.caller.process->ended(); });
}

}  // namespace platform
