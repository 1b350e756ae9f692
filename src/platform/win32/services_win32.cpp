#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/services.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

static_assert(serviceConfigDescription == SERVICE_CONFIG_DESCRIPTION &&
              serviceConfigDelayedAutoStartInfo == SERVICE_CONFIG_DELAYED_AUTO_START_INFO &&
              serviceConfigServiceSidInfo == SERVICE_CONFIG_SERVICE_SID_INFO);

SC_HANDLE native(const ServiceHandle& service) {
  return reinterpret_cast<SC_HANDLE>(service.raw());
}

// Storage for the configuration records, aligned for the pointers inside them.
using ConfigBuffer = std::vector<std::uint64_t>;

ConfigBuffer configBuffer(DWORD bytes) {
  return ConfigBuffer((static_cast<std::size_t>(bytes) + sizeof(std::uint64_t) - 1) /
                      sizeof(std::uint64_t));
}

// Calls `query(buffer, size, needed)` with 1,024 bytes first and then with as many as the call
// asks for, until it succeeds or fails for another reason than the size.
template <class Query>
base::Result<ConfigBuffer> readGrowing(Query query) {
  DWORD size = 1024;
  for (;;) {
    ConfigBuffer buffer = configBuffer(size);
    DWORD needed = 0;
    if (query(reinterpret_cast<LPBYTE>(buffer.data()), size, &needed)) return buffer;
    auto error = win32::lastError();
    // A size that does not grow would ask again for the same buffer forever.
    if (error.ownWindowsCode() != errorInsufficientBuffer || needed <= size) return error;
    size = needed;
  }
}

}  // namespace

void ServiceTag::close(std::uintptr_t raw) noexcept {
  CloseServiceHandle(reinterpret_cast<SC_HANDLE>(raw));
}

base::Result<ServiceManagerHandle> openServiceManager(std::uint32_t access) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
  if (manager == nullptr) return win32::lastError();
  return ServiceManagerHandle(reinterpret_cast<std::uintptr_t>(manager));
}

base::Result<ServiceHandle> openService(const ServiceManagerHandle& manager, std::string_view name,
                                        std::uint32_t access) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  SC_HANDLE service =
      OpenServiceW(reinterpret_cast<SC_HANDLE>(manager.raw()), wideName->c_str(), access);
  if (service == nullptr) return win32::lastError();
  return ServiceHandle(reinterpret_cast<std::uintptr_t>(service));
}

base::Result<std::string> queryServiceCommandLine(const ServiceHandle& service) {
  auto buffer = readGrowing([&](LPBYTE data, DWORD size, DWORD* needed) {
    return QueryServiceConfigW(native(service), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(data),
                               size, needed) != 0;
  });
  if (!buffer) return buffer.error();
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer->data());
  if (config->lpBinaryPathName == nullptr) return std::string();
  return win32::fromWide(config->lpBinaryPathName);
}

base::Error queryServiceConfig2(const ServiceHandle& service, std::uint32_t level) {
  auto buffer = readGrowing([&](LPBYTE data, DWORD size, DWORD* needed) {
    return QueryServiceConfig2W(native(service), level, data, size, needed) != 0;
  });
  if (!buffer) return buffer.error();
  return {};
}

base::Error deleteService(const ServiceHandle& service) {
  if (!DeleteService(native(service))) return win32::lastError();
  return {};
}

}  // namespace platform
