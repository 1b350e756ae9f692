#pragma once
// Faults and moments: every simulated operation passes one checkpoint, named after the Win32 call
// it stands for, that counts the call, hands out the test actions due at it and decides whether
// the call fails. Only touched under the machine lock.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/sim/operation.h"
#include "platform/sim/when.h"

namespace sim {

struct MomentRule {
  Operation operation;
  std::optional<std::string> subject;
  When when = When::once();
  std::function<void()> action;
  std::uint64_t matched = 0;
  // The threads running the action: a call the action makes itself does not start it again.
  std::vector<std::thread::id> runningOn;
};

// One call as a fault or a moment addresses it: the operation, its subject and the how-manieth
// call of that operation with that subject (letter case ignored) it was. In a subject, the 32
// digits of a drawn name (the prefix given to addressDrawnNames and 32 hexadecimal digits) read
// as "?" each.
// Threads that run at once cannot shift that address the way they would shift a global count.
struct CallRecord {
  Operation operation;
  std::string subject;
  std::uint64_t occurrence = 0;
};

struct CheckpointPass {
  // To run, without the machine lock, before the operation acts; then release each.
  std::vector<std::shared_ptr<MomentRule>> moments;
  std::optional<std::uint32_t> failure;
};

class Checkpoints {
 public:
  void addFault(Operation operation, std::uint32_t code, When when,
                std::optional<std::string> subject);
  void addMoment(Operation operation, std::function<void()> action, When when,
                 std::optional<std::string> subject);
  // Every call succeeds again; moments stay.
  void clearFaults() { faults_.clear(); }

  CheckpointPass pass(Operation operation, std::string_view subject);
  // The action this thread ran for `moment` has returned.
  static void finished(MomentRule& moment);

  std::uint64_t calls(Operation operation) const;
  // Every operation called so far and how often.
  std::map<std::string, std::uint64_t, std::less<>> callCounts() const;

  // Names that begin with `prefix` and go on with 32 hexadecimal digits are drawn anew in every
  // run: addresses show their digits as "?".
  void addressDrawnNames(std::string prefix) { drawnPrefix_ = std::move(prefix); }
  // From now on every call is recorded with its address; a second start begins a new record.
  void startRecording();
  std::vector<CallRecord> recorded() const { return recorded_; }

 private:
  struct FaultRule {
    Operation operation;
    std::optional<std::string> subject;
    When when;
    std::uint32_t code;
    std::uint64_t matched = 0;
  };

  std::array<std::uint64_t, operationNames.size()> calls_{};
  std::vector<FaultRule> faults_;
  std::vector<std::shared_ptr<MomentRule>> moments_;
  std::string drawnPrefix_;
  bool recording_ = false;
  std::vector<CallRecord> recorded_;
  // Calls so far by operation and folded subject.
  std::map<std::pair<std::size_t, std::string>, std::uint64_t> occurrences_;
};

}  // namespace sim
