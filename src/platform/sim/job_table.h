#pragma once
// Job objects. Membership is kept with each process (its list of jobs), so a job here is its
// limits and its open handles. Only touched under the machine lock.

#include <cstdint>
#include <map>
#include <optional>

#include "platform/sim/records.h"

namespace sim {

class JobTable {
 public:
  // A new job with no handle open yet.
  std::uint64_t create();
  bool exists(std::uint64_t id) const { return jobs_.count(id) != 0; }

  void addHandle(std::uint64_t id);
  // True when this was the job's last open handle.
  bool releaseHandle(std::uint64_t id);

  // SetInformationJobObject with JobObjectExtendedLimitInformation; the Windows error code.
  std::uint32_t setExtendedLimits(std::uint64_t id, std::uint32_t informationClass,
                                  std::uint32_t size, std::uint32_t limitFlags);
  bool killsOnClose(std::uint64_t id) const;
  // The job's limit flags; 0 for a job that does not exist.
  std::uint32_t limitFlags(std::uint64_t id) const;

  std::optional<JobInfo> info(std::uint64_t id) const;

 private:
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, JobInfo> jobs_;
};

}  // namespace sim
