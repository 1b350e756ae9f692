#pragma once
// The stages of a removal run as one table of operations, so that the sequence can be driven with
// scripted stages in tests and bound to the real ones in the program.

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "platform/handle.h"
#include "program/enrollment_windows.h"
#include "program/layout.h"
#include "program/registry_outcome.h"
#include "program/timings.h"

namespace program {

struct PendingFiles {
  std::vector<std::string> paths;
  base::Error error;
};

struct Stages {
  std::function<base::Error()> guardState;
  std::function<base::Result<Layout>()> discover;
  std::function<base::Error(Layout&)> plan;
  // The bytes of `name` in the verified folder `folder`; a missing file or folder is not-found.
  std::function<base::Result<std::string>(const std::string& folder, const std::string& name)>
      readSmall;
  std::function<base::Result<Enrollment>(const std::string& bytes)> decodeEnrollment;
  std::function<base::Error(const Layout&, const platform::ServiceManagerHandle&)> removeServices;
  std::function<base::Error(const Layout&)> stopClients;
  // The cleanup script with the layout's images as its input, bounded by `deadline`.
  std::function<base::Error(base::Context& deadline, const Layout&)> bounded;
  // Its failures, and the proven registrations that stayed because a later call failed.
  std::function<RegistryOutcome(const Layout&)> cleanRegistry;
  std::function<base::Error(const std::string& programData)> restorePolicy;
  std::function<base::Error(const Layout&, bool keepPolicy)> removeFiles;
  std::function<base::Error(const Layout&)> deferLocked;
  std::function<PendingFiles(const Layout&)> remainingPending;
  std::function<base::Error(const platform::ServiceManagerHandle&)> verifyServices;
  std::function<base::Error(const std::string& endpoint, const std::string& token)> receipt;
  // The pause between file-removal tries.
  std::function<void(std::chrono::nanoseconds)> pause;
};

// The program's own stages.
Stages programStages(const Timings& timings = {});

}  // namespace program
