#pragma once
// The writers between the worker's output pipe and the launcher: the duplicating writer to the
// console and the in-memory copy, and the progress output that notices the first byte.

#include <mutex>
#include <string>
#include <vector>

#include "base/signal.h"
#include "base/writer.h"

namespace program {

// Passes every block to each destination in order; stops at the first one that fails.
class DuplicatingWriter : public base::Writer {
 public:
  explicit DuplicatingWriter(std::vector<base::Writer*> destinations)
      : destinations_(std::move(destinations)) {}
  base::Result<std::size_t> write(std::string_view block) override;

 private:
  std::vector<base::Writer*> destinations_;
};

// The output copy: every byte, without a size limit. Read only after the writing has ended.
class MemoryWriter : public base::Writer {
 public:
  base::Result<std::size_t> write(std::string_view block) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Closes `started` on the first write, exactly once, then passes the block on unchanged.
class ProgressOutput : public base::Writer {
 public:
  ProgressOutput(base::Writer& writer, base::OneShotSignal& started)
      : writer_(writer), started_(started) {}
  base::Result<std::size_t> write(std::string_view block) override;

 private:
  base::Writer& writer_;
  base::OneShotSignal& started_;
  std::once_flag once_;
};

}  // namespace program
