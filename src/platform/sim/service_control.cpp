#include "platform/sim/service_control.h"

#include "platform/constants.h"

namespace sim {
namespace {

// What the manager's default security grants any interactive user: connect, enumerate, query
// the lock status, read its security, and the generic read right that maps onto these.
constexpr std::uint32_t grantedToUsers = 0x0001 | 0x0004 | 0x0010 | 0x00020000 | 0x80000000;
// Every right that means something for the manager: its specific and standard rights, the
// generic rights and MAXIMUM_ALLOWED.
constexpr std::uint32_t knownRights = platform::scManagerAllAccess | 0xF0000000 | 0x02000000;

}  // namespace

std::uint32_t ServiceControl::checkAccess(std::uint32_t access, bool elevated) {
  if ((access & ~knownRights) != 0) return platform::errorAccessDenied;
  if (!elevated && (access & ~grantedToUsers) != 0) return platform::errorAccessDenied;
  return platform::errorSuccess;
}

std::uint64_t ServiceControl::connect(std::uint32_t access) {
  const auto id = nextId_++;
  connections_.emplace(id, access);
  return id;
}

void ServiceControl::disconnect(std::uint64_t id) { connections_.erase(id); }

}  // namespace sim
