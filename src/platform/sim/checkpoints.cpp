#include "platform/sim/checkpoints.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/unicode.h"

namespace sim {
namespace {

// The names the program draws from the random source ("Velmorant-Entfernung-" and 32
// hexadecimal digits) differ in every run: their digits are left out of a call's address, so
// that a call under a drawn name has the same address in every run.
std::string addressOf(std::string_view subject) {
  constexpr std::string_view drawn = "Velmorant-Entfernung-";
  constexpr std::size_t digits = 32;
  std::string address(subject);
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
bool subjectMatches(const std::optional<std::string>& wanted, std::string_view subject) {
  return !wanted || base::equalFold(addressOf(*wanted), subject);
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

CheckpointPass Checkpoints::pass(std::string_view operation, std::string_view drawnSubject) {
  const std::string subject = addressOf(drawnSubject);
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
