#include "base/format.h"
#include "platform/clock.h"
#include "program/stages.h"

namespace program {
namespace {

base::Error missing(const char* stage) {
  return base::errorf("Entfernungsschritt %s ist in diesem Build noch nicht enthalten", {stage});
}

}  // namespace

Stages programStages() {
  Stages stages;
  // Fails closed: without the theft-lock check nothing may be removed.
  stages.guardState = [] { return missing("guardState"); };
  stages.discover = []() -> base::Result<Layout> { return missing("discover"); };
  stages.plan = [](Layout&) { return missing("plan"); };
  stages.readSmall = [](const std::string&, const std::string&) -> base::Result<std::string> {
    return missing("readSmall");
  };
  stages.decodeEnrollment = [](const std::string&) -> base::Result<Enrollment> {
    return missing("decodeEnrollment");
  };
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
