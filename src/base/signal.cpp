#include "base/signal.h"

#include <thread>

namespace base {

void OneShotSignal::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool OneShotSignal::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void OneShotSignal::wait() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_; });
}

bool OneShotSignal::waitFor(std::chrono::nanoseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

bool waitEither(const OneShotSignal& first, const OneShotSignal& second) {
  // Two independent condition variables cannot be waited on together; a short poll keeps this
  // simple, and neither signal is on a path where a millisecond matters.
  for (;;) {
    if (first.closed()) return true;
    if (second.closed()) return false;
    if (first.waitFor(std::chrono::milliseconds(2))) return true;
  }
}

}  // namespace base
