#pragma once
// Security descriptors of the simulated files and folders, by entry index. An entry a test has not
// given one has what an installer leaves: owner Administrators; SYSTEM and Administrators with
// full control, Users with read and execute. Only touched under the machine lock.

#include <cstdint>
#include <map>

#include "platform/security.h"

namespace sim {

class SecurityTable {
 public:
  static platform::ObjectSecurity installerDefault();

  const platform::ObjectSecurity& of(std::uint64_t index) const;
  void set(std::uint64_t index, platform::ObjectSecurity security);

 private:
  std::map<std::uint64_t, platform::ObjectSecurity> descriptors_;
};

}  // namespace sim
