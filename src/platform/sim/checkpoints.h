#pragma once
// Faults and moments: every simulated operation passes one checkpoint, named after the Win32 call
// it stands for, that counts the call, hands out the test actions due at it and decides whether
// the call fails. Only touched under the machine lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sim/when.h"

namespace sim {

struct MomentRule {
  std::string operation;
  std::optional<std::string> subject;
  When when = When::once();
  std::function<void()> action;
  std::uint64_t matched = 0;
  // The threads running the action: a call the action makes itself does not start it again.
  std::vector<std::thread::id> runningOn;
};

struct CheckpointPass {
  // To run, without the machine lock, before the operation acts; then release each.
  std::vector<std::shared_ptr<MomentRule>> moments;
  std::optional<std::uint32_t> failure;
};

class Checkpoints {
 public:
  void addFault(std::string operation, std::uint32_t code, When when,
                std::optional<std::string> subject);
  void addMoment(std::string operation, std::function<void()> action, When when,
                 std::optional<std::string> subject);

  CheckpointPass pass(std::string_view operation, std::string_view subject);
  // The action this thread ran for `moment` has returned.
  static void finished(MomentRule& moment);

  std::uint64_t calls(std::string_view operation) const;

 private:
  struct FaultRule {
    std::string operation;
    std::optional<std::string> subject;
    When when;
    std::uint32_t code;
    std::uint64_t matched = 0;
  };

  std::map<std::string, std::uint64_t, std::less<>> calls_;
  std::vector<FaultRule> faults_;
  std::vector<std::shared_ptr<MomentRule>> moments_;
};

}  // namespace sim
