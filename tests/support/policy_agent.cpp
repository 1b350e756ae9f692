#include "support/policy_agent.h"

#include <charconv>
#include <chrono>

#include "platform/clock.h"
#include "platform/mutex_wait.h"
#include "platform/self.h"

namespace support {

int policyAgentMain(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "abandon")) return 99;
  long long milliseconds = 0;
  const auto& text = args[1];
  if (std::from_chars(text.data(), text.data() + text.size(), milliseconds).ec != std::errc()) {
    return 99;
  }
  auto mutex = platform::openMutexForWaiting(args[0]);
  if (!mutex) return 3;
  auto waited = platform::waitForMutex(mutex->handle, std::chrono::seconds(30));
  if (!waited || *waited == platform::MutexWait::timedOut) return 3;
  (void)platform::writeStandardOutput("held\n");
  platform::sleepFor(std::chrono::milliseconds(milliseconds));
  if (args.size() == 3) {
    // Ownership goes with the process: the handle is left to close as the process ends.
    (void)mutex->handle.release();
    return 0;
  }
  (void)platform::releaseMutex(mutex->handle);
  return 0;
}

}  // namespace support
