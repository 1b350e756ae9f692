#pragma once
// Job objects: the worker joins one that kills its members when its last handle closes.

#include <cstdint>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

// CreateJobObjectW without security attributes and without a name.
base::Result<JobHandle> createJobObject();
// SetInformationJobObject with JobObjectExtendedLimitInformation: the 144-byte record, all zero
// except BasicLimitInformation.LimitFlags.
base::Error setJobExtendedLimits(const JobHandle& job, std::uint32_t limitFlags);
// AssignProcessToJobObject with the current process.
base::Error assignCurrentProcessToJob(const JobHandle& job);

}  // namespace platform
