#include "platform/sim/job_table.h"

#include "platform/constants.h"

namespace sim {

std::uint64_t JobTable::create() {
  const auto id = nextId_++;
  jobs_[id].id = id;
  return id;
}

void JobTable::addHandle(std::uint64_t id) { ++jobs_.at(id).openHandles; }

bool JobTable::releaseHandle(std::uint64_t id) {
  auto found = jobs_.find(id);
  if (found == jobs_.end() || found->second.openHandles == 0) return false;
  return --found->second.openHandles == 0;
}

std::uint32_t JobTable::setExtendedLimits(std::uint64_t id, std::uint32_t informationClass,
                                          std::uint32_t size, std::uint32_t limitFlags) {
  if (informationClass != platform::jobObjectExtendedLimitInformationClass) {
    return platform::errorInvalidParameter;
  }
  // The 64-bit JOBOBJECT_EXTENDED_LIMIT_INFORMATION; any other size is refused as Windows does.
  constexpr std::uint32_t errorBadLength = 24;
  if (size != 144) return errorBadLength;
  auto& job = jobs_.at(id);
  job.limitFlags = limitFlags;
  job.limitsSet = true;
  return platform::errorSuccess;
}

bool JobTable::killsOnClose(std::uint64_t id) const {
  auto found = jobs_.find(id);
  return found != jobs_.end() &&
         (found->second.limitFlags & platform::jobObjectLimitKillOnJobClose) != 0;
}

std::uint32_t JobTable::limitFlags(std::uint64_t id) const {
  auto found = jobs_.find(id);
  return found == jobs_.end() ? 0 : found->second.limitFlags;
}

std::optional<JobInfo> JobTable::info(std::uint64_t id) const {
  auto found = jobs_.find(id);
  if (found == jobs_.end()) return std::nullopt;
  return found->second;
}

}  // namespace sim
