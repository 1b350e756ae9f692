#include "platform/sim/checkpoints.h"

#include <algorithm>

#include "base/unicode.h"

namespace sim {
namespace {

// Subjects are mostly paths, which Windows compares without regard to letter case.
bool subjectMatches(const std::optional<std::string>& wanted, std::string_view subject) {
  return !wanted || base::equalFold(*wanted, subject);
}

}  // namespace

void Checkpoints::addFault(std::string operation, std::uint32_t code, When when,
                           std::optional<std::string> subject) {
  faults_.push_back(FaultRule{std::move(operation), std::move(subject), when, code});
}

void Checkpoints::addMoment(std::string operation, std::function<void()> action, When when,
                            std::optional<std::string> subject) {
  auto rule = std::make_shared<MomentRule>();
  rule->operation = std::move(operation);
  rule->subject = std::move(subject);
  rule->when = when;
  rule->action = std::move(action);
  moments_.push_back(std::move(rule));
}

CheckpointPass Checkpoints::pass(std::string_view operation, std::string_view subject) {
  auto counted = calls_.find(operation);
  if (counted == calls_.end()) counted = calls_.emplace(std::string(operation), 0).first;
  ++counted->second;
  if (recording_) {
    auto& seen = occurrences_[{std::string(operation), base::foldCase(subject)}];
    recorded_.push_back(CallRecord{std::string(operation), std::string(subject), ++seen});
  }

  CheckpointPass result;
  const auto self = std::this_thread::get_id();
  for (auto& moment : moments_) {
    if (moment->operation != operation || !subjectMatches(moment->subject, subject)) continue;
    if (std::find(moment->runningOn.begin(), moment->runningOn.end(), self) !=
        moment->runningOn.end()) {
      continue;
    }
    if (!moment->when.covers(++moment->matched)) continue;
    moment->runningOn.push_back(self);
    result.moments.push_back(moment);
  }
  for (auto& fault : faults_) {
    if (fault.operation != operation || !subjectMatches(fault.subject, subject)) continue;
    if (fault.when.covers(++fault.matched) && !result.failure) result.failure = fault.code;
  }
  return result;
}

void Checkpoints::finished(MomentRule& moment) {
  auto self =
      std::find(moment.runningOn.begin(), moment.runningOn.end(), std::this_thread::get_id());
  if (self != moment.runningOn.end()) moment.runningOn.erase(self);
}

void Checkpoints::startRecording() {
  recording_ = true;
  recorded_.clear();
  occurrences_.clear();
}

std::uint64_t Checkpoints::calls(std::string_view operation) const {
  auto counted = calls_.find(operation);
  return counted == calls_.end() ? 0 : counted->second;
}

}  // namespace sim
