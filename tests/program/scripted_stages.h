#pragma once
// Stages that record their calls and return what a test sets, so that the removal sequence can be
// driven down every path.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "program/stages.h"

namespace testing_support {

class ScriptedStages {
 public:
  ScriptedStages();

  // Results of the n-th call (from 1) of a stage; calls without a result succeed.
  void failCall(const std::string& stage, int call, base::Error error);
  void failAlways(const std::string& stage, base::Error error);
  void setPending(std::vector<std::string> paths) { pending_ = std::move(paths); }
  void setEnrollmentBytes(base::Result<std::string> bytes) { enrollmentBytes_ = std::move(bytes); }

  std::vector<std::string> calls() const;
  int callCount(const std::string& stage) const;
  std::vector<bool> keepPolicyArguments() const;
  const program::Stages& stages() const { return stages_; }

 private:
  base::Error record(const std::string& stage);

  mutable std::mutex mutex_;
  program::Stages stages_;
  std::vector<std::string> calls_;
  std::map<std::string, int> counts_;
  std::map<std::pair<std::string, int>, base::Error> failures_;
  std::map<std::string, base::Error> always_;
  std::vector<std::string> pending_;
  std::vector<bool> keepPolicy_;
  base::Result<std::string> enrollmentBytes_ =
      base::Error::windows(2, "The system cannot find the file specified.");
};

}  // namespace testing_support
