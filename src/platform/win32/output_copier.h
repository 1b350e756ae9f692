#pragma once
// The one task that reads a child's output pipe and hands each block to the writer, so the writer
// never sees two calls at once and the blocks arrive in the order the child wrote them.

#include <atomic>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "base/signal.h"
#include "base/writer.h"
#include "platform/win32/kernel_handle.h"

namespace platform::win32 {

class OutputCopier {
 public:
  // Starts copying from the read end of the pipe; a null writer discards the output.
  OutputCopier(KernelHandle source, base::Writer* destination);
  ~OutputCopier();
  OutputCopier(const OutputCopier&) = delete;
  OutputCopier& operator=(const OutputCopier&) = delete;

  // True once the pipe has ended (every write end closed) and all of it was handed on.
  bool waitFinished(std::chrono::nanoseconds timeout) const;
  // Stops reading at once, even while some process still holds a write end, and closes the read
  // end; returns when the copying task has ended.
  void cutOff();
  // After the copying ended: the writer's first failure, else a read failure, else none. After a
  // writer failure the rest of the output is still read, so the child never blocks on a full pipe.
  base::Error error() const;

 private:
  void copy();

  KernelHandle source_;
  base::Writer* destination_;
  std::atomic<bool> stopping_{false};
  base::OneShotSignal finished_;
  base::Error writerError_;
  base::Error readError_;
  std::thread task_;  // last: starts once everything it uses exists
};

}  // namespace platform::win32
