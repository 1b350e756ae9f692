#include <algorithm>
#include <mutex>

#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/job.h"
#include "platform/sim/calls.h"

namespace platform {
namespace {

// The job behind a handle of the calling process; handles are only valid in their own process.
const sim::HandleEntry* jobOf(const sim::Caller& caller, const JobHandle& job) {
  const auto* entry = caller.state->handles.find(job.raw(), sim::ObjectKind::job);
  if (entry == nullptr || entry->owner != caller.process->id()) return nullptr;
  return entry;
}

}  // namespace

base::Result<JobHandle> createJobObject() {
  auto caller = sim::enter("CreateJobObjectW");
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  sim::HandleTable::Raw raw = 0;
  {
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    const auto job = state.jobs.create();
    state.jobs.addHandle(job);
    raw = state.handles.open(sim::ObjectKind::job, caller->process->id(), job);
  }
  return JobHandle(raw);
}

base::Error setJobExtendedLimits(const JobHandle& job, std::uint32_t limitFlags) {
  auto caller = sim::enter("SetInformationJobObject");
  if (!caller) return caller.error();
  std::uint32_t code = errorSuccess;
  {
    std::lock_guard lock(caller->state->mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    const auto* entry = jobOf(*caller, job);
    code = entry == nullptr ? errorInvalidHandle
                            : caller->state->jobs.setExtendedLimits(
                                  entry->object, jobObjectExtendedLimitInformationClass,
                                  jobObjectExtendedLimitInformationSize, limitFlags);
  }
  if (code != errorSuccess) return windowsError(code);
  return {};
}

base::Result<bool> jobAllowsBreakaway() {
  auto caller = sim::enterLocked("QueryInformationJobObject");
  if (!caller) return caller.error();
  const auto& jobs = caller->process->info.jobs;
  if (jobs.empty()) return false;
  return (caller->state->jobs.limitFlags(jobs.back()) & jobObjectLimitBreakawayOk) != 0;
}

base::Error assignCurrentProcessToJob(const JobHandle& job) {
  auto caller = sim::enter("AssignProcessToJobObject");
  if (!caller) return caller.error();
  std::uint32_t code = errorSuccess;
  {
    std::lock_guard lock(caller->state->mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    auto& jobs = caller->process->info.jobs;
    const auto* entry = jobOf(*caller, job);
    if (entry == nullptr) {
      code = errorInvalidHandle;
    } else if (std::find(jobs.begin(), jobs.end(), entry->object) != jobs.end()) {
      // Already a member: nothing to do.
    } else if (!jobs.empty() && !caller->state->nestedJobs) {
      code = errorAccessDenied;
    } else {
      jobs.push_back(entry->object);
    }
  }
  if (code != errorSuccess) return windowsError(code);
  return {};
}

}  // namespace platform
