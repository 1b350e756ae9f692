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
// Whether the current process is in a job (IsProcessInJob) whose limits allow its members to
// start children outside it (QueryInformationJobObject of the immediate job:
// JOB_OBJECT_LIMIT_BREAKAWAY_OK). False outside any job.
base::Result<bool> jobAllowsBreakaway();

}  // namespace platform
