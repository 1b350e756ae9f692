#pragma once
// The service control manager: connections, services and their configuration.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

struct ServiceTag {
  static void close(std::uintptr_t raw) noexcept;
};
using ServiceHandle = UniqueHandle<ServiceTag>;

// Levels of QueryServiceConfig2W.
inline constexpr std::uint32_t serviceConfigDescription = 1;
inline constexpr std::uint32_t serviceConfigDelayedAutoStartInfo = 3;
inline constexpr std::uint32_t serviceConfigServiceSidInfo = 5;

// OpenSCManagerW on the local machine's default database.
base::Result<ServiceManagerHandle> openServiceManager(std::uint32_t access);

// OpenServiceW. A missing service fails with ERROR_SERVICE_DOES_NOT_EXIST (1060), one marked for
// deletion with ERROR_SERVICE_MARKED_FOR_DELETE (1072).
base::Result<ServiceHandle> openService(const ServiceManagerHandle& manager, std::string_view name,
                                        std::uint32_t access);

// QueryServiceConfigW, its buffer grown to the size the call asks for: the configured command
// line (lpBinaryPathName).
base::Result<std::string> queryServiceCommandLine(const ServiceHandle& service);

// QueryServiceConfig2W at `level`, same buffer rule; only whether it could be read.
base::Error queryServiceConfig2(const ServiceHandle& service, std::uint32_t level);

// DeleteService: a running service is only marked for deletion.
base::Error deleteService(const ServiceHandle& service);

}  // namespace platform
