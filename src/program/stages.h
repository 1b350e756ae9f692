#pragma once
// The stages of a removal run as one table of operations, each bound to the program's own stage
// where it is declared, so that the sequence reads as one list and a test can replace any single
// stage with a scripted one.

#include <chrono>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "program/cleanup_script_windows.h"
#include "program/discovery_windows.h"
#include "program/enrollment_windows.h"
#include "program/guard_windows.h"
#include "program/layout.h"
#include "program/plan_windows.h"
#include "program/policy_restore_windows.h"
#include "program/policy_windows.h"
#include "program/processes_windows.h"
#include "program/profile_hives_windows.h"
#include "program/reboot_windows.h"
#include "program/receipt_windows.h"
#include "program/registry_outcome.h"
#include "program/remove_files_windows.h"
#include "program/services_windows.h"
#include "program/timings.h"

namespace program {

struct Stages {
  std::function<base::Error()> guardState = program::guardState;
  std::function<base::Result<Discovery>()> discover = program::discover;
  std::function<PlanOutcome(const Discovery&)> plan = program::plan;
  // The bytes of `name` in the verified folder `folder`; a missing file or folder is not-found.
  std::function<base::Result<std::string>(const std::string& folder, const std::string& name)>
      readSmall = [](const std::string& folder, const std::string& name) {
        return program::readSmall(folder, name);
      };
  std::function<base::Result<Enrollment>(const std::string& bytes)> decodeEnrollment =
      [](const std::string& bytes) { return program::decodeEnrollment(bytes); };
  std::function<base::Error(const Layout&, const platform::ServiceManagerHandle&, const Timings&)>
      removeServices = [](const Layout& layout, const platform::ServiceManagerHandle& connection,
                          const Timings& timings) {
        return program::removeServices(connection, layout, timings);
      };
  std::function<base::Error(const Layout&)> stopClients = [](const Layout& layout) {
    return program::stopClients(layout);
  };
  // The cleanup script with the layout's images as its input, bounded by `deadline`.
  std::function<base::Error(base::Context& deadline, const Layout&)> bounded =
      [](base::Context& deadline, const Layout& layout) {
        return program::bounded(deadline, cleanupScript(), scriptInput(layout.images), layout);
      };
  // Its failures, and the proven registrations that stayed because a later call failed.
  std::function<RegistryOutcome(const Layout&)> cleanRegistry = program::cleanRegistry;
  std::function<base::Error(const std::string& programData)> restorePolicy =
      [](const std::string& programData) { return program::restorePolicy(programData); };
  std::function<base::Error(const Layout&, const FileRemoval&)> removeFiles = program::removeFiles;
  std::function<base::Error(const Layout&, const FileRemoval&)> deferLocked = program::deferLocked;
  std::function<PendingFiles(const Layout&)> remainingPending = program::remainingPending;
  std::function<base::Error(const platform::ServiceManagerHandle&, const Timings&)> verifyServices =
      [](const platform::ServiceManagerHandle& connection, const Timings& timings) {
        return program::verifyServices(connection, timings);
      };
  std::function<base::Error(const std::string& endpoint, const std::string& token)> receipt =
      [](const std::string& endpoint, const std::string& token) {
        return program::receipt(endpoint, token);
      };
  // The pause between file-removal tries.
  std::function<void(std::chrono::nanoseconds)> pause = [](std::chrono::nanoseconds duration) {
    platform::sleepFor(duration);
  };
};

}  // namespace program
