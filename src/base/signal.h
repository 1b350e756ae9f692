#pragma once
// A one-shot signal: closed once, never reopened; waiters wake when it is closed.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace base {

class OneShotSignal {
 public:
  // Closing again is harmless.
  void close();
  bool closed() const;
  void wait() const;
  // True when the signal was closed within `timeout`.
  bool waitFor(std::chrono::nanoseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool closed_ = false;
};

// Waits until one of two signals is closed; returns true when `first` was (tested first).
bool waitEither(const OneShotSignal& first, const OneShotSignal& second);

}  // namespace base
