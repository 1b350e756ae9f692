#pragma once
// Writers for tests of child output: one that keeps everything and lets a test wait for a text to
// arrive, and one that refuses every block.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "base/writer.h"

namespace support {

class RecordingWriter : public base::Writer {
 public:
  base::Result<std::size_t> write(std::string_view block) override {
    {
      std::lock_guard lock(mutex_);
      text_ += block;
    }
    changed_.notify_all();
    return block.size();
  }

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

  // True once `needle` has been written, within `timeout`.
  bool waitFor(std::string_view needle, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return text_.find(needle) != std::string::npos; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
};

class FailingWriter : public base::Writer {
 public:
  static constexpr std::string_view failureText = "Ziel nimmt nichts an";

  base::Result<std::size_t> write(std::string_view) override {
    return base::Error::message(std::string(failureText));
  }
};

}  // namespace support
