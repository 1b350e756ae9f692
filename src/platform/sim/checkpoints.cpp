#include "platform/sim/checkpoints.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/unicode.h"

namespace sim {
namespace {

// Names drawn from the random source (the prefix and 32 hexadecimal digits) differ in every run:
// their digits are left out of a call's address, so that a call under a drawn name has the same
// address in every run.
std::string addressOf(std::string_view subject, std::string_view drawn) {
  constexpr std::size_t digits = 32;
  std::string address(subject);
  if (drawn.empty()) return address;
  for (std::size_t at = address.find(drawn); at != std::string::npos;
       at = address.find(drawn, at + 1)) {
    const std::size_t first = at + drawn.size();
    if (address.size() < first + digits) break;
    const bool hex =
        std::all_of(address.begin() + static_cast<std::ptrdiff_t>(first),
                    address.begin() + static_cast<std::ptrdiff_t>(first + digits),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (hex) address.replace(first, digits, digits, '?');
  }
  return address;
}

// Subjects are mostly paths, which Windows compares without regard to letter case.
bool subjectMatches(const std::optional<std::string>& wanted, std::string_view subject,
                    std::string_view drawn) {
  return !wanted || base::equalFold(addressOf(*wanted, drawn), subject);
}

}  // namespace

void Checkpoints::addFault(Operation operation, std::uint32_t code, When when,
                           std::optional<std::string> subject) {
  faults_.push_back(FaultRule{operation, std::move(subject), when, code});
}

void Checkpoints::addMoment(Operation operation, std::function<void()> action, When when,
                            std::optional<std::string> subject) {
  auto rule = std::make_shared<MomentRule>(
      MomentRule{operation, std::move(subject), when, std::move(action), 0, {}});
  moments_.push_back(std::move(rule));
}

CheckpointPass Checkpoints::pass(Operation operation, std::string_view drawnSubject) {
  const std::string subject = addressOf(drawnSubject, drawnPrefix_);
  ++calls_[operation.index()];
  if (recording_) {
    auto& seen = occurrences_[{operation.index(), base::foldCase(subject)}];
    recorded_.push_back(CallRecord{operation, subject, ++seen});
  }

  CheckpointPass result;
  const auto self = std::this_thread::get_id();
  for (auto& moment : moments_) {
    if (moment->operation != operation || !subjectMatches(moment->subject, subject, drawnPrefix_))
      continue;
    if (std::find(moment->runningOn.begin(), moment->runningOn.end(), self) !=
        moment->runningOn.end()) {
      continue;
    }
    if (!moment->when.covers(++moment->matched)) continue;
    moment->runningOn.push_back(self);
    result.moments.push_back(moment);
  }
  for (auto& fault : faults_) {
    if (fault.operation != operation || !subjectMatches(fault.subject, subject, drawnPrefix_))
      continue;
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

std::uint64_t Checkpoints::calls(Operation operation) const { return calls_[operation.index()]; }

std::map<std::string, std::uint64_t, std::less<>> Checkpoints::callCounts() const {
  std::map<std::string, std::uint64_t, std::less<>> counts;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i] != 0) counts.emplace(operationNames[i], calls_[i]);
  }
  return counts;
}

}  // namespace sim
