#pragma once
// Which of the matching calls of an operation a fault or a moment applies to.

#include <cstdint>

namespace sim {

class When {
 public:
  // The first matching call only.
  static When once() { return When(1, 1); }
  // Every matching call.
  static When always() { return When(1, 0); }
  // Only the n-th matching call, counted from 1 since the rule was added.
  static When onCall(std::uint64_t n) { return When(n, 1); }
  // The n-th matching call and every one after it.
  static When fromCall(std::uint64_t n) { return When(n, 0); }

  // Whether the call with this 1-based number among the matching ones is covered.
  bool covers(std::uint64_t call) const {
    return call >= first_ && (count_ == 0 || call < first_ + count_);
  }

 private:
  When(std::uint64_t first, std::uint64_t count) : first_(first), count_(count) {}
  std::uint64_t first_;
  std::uint64_t count_;  // 0: no end
};

}  // namespace sim
