#pragma once
// The service control manager.

#include <cstdint>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

// OpenSCManagerW on the local machine's default database.
base::Result<ServiceManagerHandle> openServiceManager(std::uint32_t access);

}  // namespace platform
