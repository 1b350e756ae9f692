#pragma once
// The task that writes a child's standard input into its pipe after the start, as the child
// reads it, and then closes the write end so that the child sees the end. The child's end of the
// pipe closes with the child, which ends the task; a cut-off ends it at once otherwise.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/signal.h"
#include "platform/win32/kernel_handle.h"

namespace platform::win32 {

class ChildInput {
 public:
  ChildInput(KernelHandle destination, std::string bytes);
  ~ChildInput();
  ChildInput(const ChildInput&) = delete;
  ChildInput& operator=(const ChildInput&) = delete;

  // True once everything was written, or the child's end is gone, within `timeout`.
  bool waitFinished(std::chrono::nanoseconds timeout) const;
  // Stops writing at once and closes the write end; returns when the task has ended.
  void cutOff();
  // After the task ended: a write failure other than the child's end being gone.
  base::Error error() const { return error_; }

 private:
  void feed();

  // Closed by the task after its last write; the lock keeps a cancel off a closed handle.
  std::mutex closing_;
  KernelHandle destination_;
  std::string bytes_;
  std::atomic<bool> stopping_{false};
  base::OneShotSignal finished_;
  base::Error error_;
  std::thread task_;  // last: starts once everything it uses exists
};

}  // namespace platform::win32
