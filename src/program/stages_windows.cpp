#include "base/format.h"
#include "platform/clock.h"
#include "program/discovery_windows.h"
#include "program/enrollment_windows.h"
#include "program/guard_windows.h"
#include "program/plan_windows.h"
#include "program/policy_windows.h"
#include "program/stages.h"

namespace program {
namespace {

base::Error missing(const char* stage) {
  return base::errorf("Entfernungsschritt %s ist in diesem Build noch nicht enthalten", {stage});
}

}  // namespace

Stages programStages() {
  Stages stages;
  stages.guardState = guardState;
  stages.discover = discover;
  stages.plan = plan;
  stages.readSmall = [](const std::string& folder, const std::string& name) {
    return readSmall(folder, name);
  };
  stages.decodeEnrollment = [](const std::string& bytes) { return decodeEnrollment(bytes); };
  stages.removeServices = [](const Layout&, const platform::ServiceManagerHandle&) {
    return missing("removeServices");
  };
  stages.stopClients = [](const Layout&) { return missing("stopClients"); };
  stages.bounded = [](base::Context&, const Layout&) { return missing("bounded"); };
  stages.cleanRegistry = [](const Layout&) { return missing("cleanRegistry"); };
  stages.restorePolicy = [](const std::string&) { return missing("restorePolicy"); };
  stages.removeFiles = [](const Layout&, bool) { return missing("removeFiles"); };
  stages.deferLocked = [](const Layout&) { return missing("deferLocked"); };
  stages.remainingPending = [](const Layout&) {
    return PendingFiles{{}, missing("remainingPending")};
  };
  stages.verifyServices = [](const platform::ServiceManagerHandle&) {
    return missing("verifyServices");
  };
  stages.receipt = [](const std::string&, const std::string&) { return missing("receipt"); };
  stages.pause = [](std::chrono::nanoseconds duration) { platform::sleepFor(duration); };
  return stages;
}

}  // namespace program
