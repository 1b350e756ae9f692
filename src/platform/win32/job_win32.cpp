#include <windows.h>

#include "platform/constants.h"
#include "platform/job.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/windows_error.h"

namespace platform {

static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144,
              "the 64-bit record SetInformationJobObject expects");
static_assert(jobObjectLimitBreakawayOk == JOB_OBJECT_LIMIT_BREAKAWAY_OK);

base::Result<JobHandle> createJobObject() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return win32::lastError();
  return JobHandle(win32::toRaw(job));
}

base::Error setJobExtendedLimits(const JobHandle& job, std::uint32_t limitFlags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = limitFlags;
  if (!SetInformationJobObject(win32::native(job), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return win32::lastError();
  }
  return {};
}

base::Result<bool> jobAllowsBreakaway() {
  BOOL inJob = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inJob)) return win32::lastError();
  if (!inJob) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Without a handle the query reads the calling process's immediate job.
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                 nullptr)) {
    return win32::lastError();
  }
  return (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

base::Error assignCurrentProcessToJob(const JobHandle& job) {
  if (!AssignProcessToJobObject(win32::native(job), GetCurrentProcess())) return win32::lastError();
  return {};
}

}  // namespace platform
