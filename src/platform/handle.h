#pragma once
// One move-only owner for every kind of platform handle. Each kind names a tag whose `close` the
// chosen backend implements; an empty handle is 0 whatever the kind (the Windows backend maps
// INVALID_HANDLE_VALUE to 0 at its boundary). Closing happens in the destructor, so handles close
// in reverse order of opening by scope alone.

#include <cstdint>
#include <utility>

namespace platform {

template <class Tag>
class UniqueHandle {
 public:
  using Raw = std::uintptr_t;

  UniqueHandle() = default;
  explicit UniqueHandle(Raw raw) noexcept : raw_(raw) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : raw_(std::exchange(other.raw_, 0)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      raw_ = std::exchange(other.raw_, 0);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  explicit operator bool() const noexcept { return raw_ != 0; }
  Raw raw() const noexcept { return raw_; }
  // Gives up ownership without closing: the handle then lives until the process ends.
  Raw release() noexcept { return std::exchange(raw_, 0); }
  void reset() noexcept {
    if (raw_ != 0) Tag::close(std::exchange(raw_, 0));
  }

 private:
  Raw raw_ = 0;
};

struct MutexTag {
  static void close(std::uintptr_t raw) noexcept;
};
struct JobTag {
  static void close(std::uintptr_t raw) noexcept;
};
struct ServiceManagerTag {
  static void close(std::uintptr_t raw) noexcept;
};

using MutexHandle = UniqueHandle<MutexTag>;
using JobHandle = UniqueHandle<JobTag>;
using ServiceManagerHandle = UniqueHandle<ServiceManagerTag>;

}  // namespace platform
