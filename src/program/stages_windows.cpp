#include "platform/clock.h"
#include "program/cleanup_script_windows.h"
#include "program/discovery_windows.h"
#include "program/enrollment_windows.h"
#include "program/guard_windows.h"
#include "program/plan_windows.h"
#include "program/policy_restore_windows.h"
#include "program/policy_windows.h"
#include "program/processes_windows.h"
#include "program/reboot_windows.h"
#include "program/receipt_windows.h"
#include "program/profile_hives_windows.h"
#include "program/registry_windows.h"
#include "program/remove_files_windows.h"
#include "program/services_windows.h"
#include "program/stages.h"

namespace program {
Stages programStages(const Timings& timings) {
  Stages stages;
  stages.guardState = guardState;
  stages.discover = discover;
  stages.plan = plan;
  stages.readSmall = [](const std::string& folder, const std::string& name) {
    return readSmall(folder, name);
  };
  stages.decodeEnrollment = [](const std::string& bytes) { return decodeEnrollment(bytes); };
  stages.removeServices = [timings](const Layout& layout,
                                    const platform::ServiceManagerHandle& connection) {
    return removeServices(connection, layout, timings);
  };
  stages.stopClients = [](const Layout& layout) { return stopClients(layout); };
  stages.bounded = [](base::Context& deadline, const Layout& layout) {
    return bounded(deadline, cleanupScript(), scriptInput(layout.images), layout);
  };
  stages.cleanRegistry = cleanRegistry;
  stages.restorePolicy = [](const std::string& programData) { return restorePolicy(programData); };
  stages.removeFiles = removeFiles;
  stages.deferLocked = deferLocked;
  stages.remainingPending = remainingPending;
  stages.verifyServices = [timings](const platform::ServiceManagerHandle& connection) {
    return verifyServices(connection, timings);
  };
  stages.receipt = [](const std::string& endpoint, const std::string& token) {
    return receipt(endpoint, token);
  };
  stages.pause = [](std::chrono::nanoseconds duration) { platform::sleepFor(duration); };
  return stages;
}

}  // namespace program
