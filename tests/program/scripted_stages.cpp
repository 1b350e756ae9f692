#include "scripted_stages.h"

namespace testing_support {

ScriptedStages::ScriptedStages() {
  auto& s = stages_;
  s.guardState = [this] { return record("guardState"); };
  s.discover = [this]() -> base::Result<program::Discovery> {
    if (auto error = record("discover"); error.failed()) return error;
    program::Discovery found;
    found.programData = "C:\\ProgramData";
    return found;
  };
  s.plan = [this](const program::Discovery&) { return program::PlanOutcome{{}, record("plan")}; };
  s.readSmall = [this](const std::string& folder,
                       const std::string& name) -> base::Result<std::string> {
    (void)record("readSmall " + folder + "\\" + name);
    return enrollmentBytes_;
  };
  s.decodeEnrollment = [this](const std::string& bytes) -> base::Result<program::Enrollment> {
    if (auto error = record("decodeEnrollment"); error.failed()) return error;
    return program::Enrollment{"https://endpoint/" + bytes, "token"};
  };
  s.removeServices = [this](const program::Layout&, const platform::ServiceManagerHandle&,
                            const program::Timings&) { return record("removeServices"); };
  s.stopClients = [this](const program::Layout&) { return record("stopClients"); };
  s.bounded = [this](base::Context& deadline, const program::Layout&) {
    if (!deadline.deadline()) return base::Error::message("bounded ohne Frist");
    return record("bounded");
  };
  s.cleanRegistry = [this](const program::Layout&) { return record("cleanRegistry"); };
  s.restorePolicy = [this](const std::string& programData) {
    return record("restorePolicy " + programData);
  };
  s.removeFiles = [this](const program::Layout&, const program::FileRemoval& removal) {
    {
      std::lock_guard lock(mutex_);
      keepPolicy_.push_back(removal.keepPolicy);
    }
    return record("removeFiles");
  };
  s.deferLocked = [this](const program::Layout&, const program::FileRemoval&) {
    return record("deferLocked");
  };
  s.remainingPending = [this](const program::Layout&) {
    auto error = record("remainingPending");
    return program::PendingFiles{pending_, error};
  };
  s.verifyServices = [this](const platform::ServiceManagerHandle&, const program::Timings&) {
    return record("verifyServices");
  };
  s.receipt = [this](const std::string& endpoint, const std::string&) {
    return record("receipt " + endpoint);
  };
  s.pause = [this](std::chrono::nanoseconds) { (void)record("pause"); };
}

base::Error ScriptedStages::record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  auto stage = call.substr(0, call.find(' '));
  int number = ++counts_[stage];
  if (auto found = failures_.find({stage, number}); found != failures_.end()) return found->second;
  if (auto found = always_.find(stage); found != always_.end()) return found->second;
  return {};
}

void ScriptedStages::failCall(const std::string& stage, int call, base::Error error) {
  std::lock_guard lock(mutex_);
  failures_[{stage, call}] = std::move(error);
}

void ScriptedStages::failAlways(const std::string& stage, base::Error error) {
  std::lock_guard lock(mutex_);
  always_[stage] = std::move(error);
}

std::vector<std::string> ScriptedStages::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int ScriptedStages::callCount(const std::string& stage) const {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(stage);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<bool> ScriptedStages::keepPolicyArguments() const {
  std::lock_guard lock(mutex_);
  return keepPolicy_;
}

}  // namespace testing_support
