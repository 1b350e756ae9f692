#include "platform/sim/service_control.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/utf.h"
#include "platform/constants.h"

namespace sim {
namespace {

// What the manager's default security grants any interactive user: connect, enumerate, query
// the lock status, read its security, and the generic read right that maps onto these.
constexpr std::uint32_t grantedToUsers = 0x0001 | 0x0004 | 0x0010 | 0x00020000 | 0x80000000;
// Every right that means something for the manager: its specific and standard rights, the
// generic rights and MAXIMUM_ALLOWED.
constexpr std::uint32_t knownRights = platform::scManagerAllAccess | 0xF0000000 | 0x02000000;

// A service's default security lets users query its configuration and status, enumerate its
// dependents, interrogate it, send user-defined controls and read its security descriptor.
constexpr std::uint32_t serviceRightsOfUsers =
    0x0001 | 0x0004 | 0x0008 | 0x0080 | 0x0100 | 0x00020000 | 0x80000000;
constexpr std::uint32_t knownServiceRights =
    platform::serviceAllAccess | 0xF0000000 | 0x02000000 | 0x01000000;

// The database's own limit, in UTF-16 units.
constexpr std::size_t maxServiceName = 256;

}  // namespace

std::uint32_t ServiceControl::checkAccess(std::uint32_t access, bool elevated) {
  if ((access & ~knownRights) != 0) return platform::errorAccessDenied;
  if (!elevated && (access & ~grantedToUsers) != 0) return platform::errorAccessDenied;
  return platform::errorSuccess;
}

std::uint32_t ServiceControl::checkServiceAccess(std::uint32_t access, bool elevated) {
  if ((access & ~knownServiceRights) != 0) return platform::errorAccessDenied;
  if (!elevated && (access & ~serviceRightsOfUsers) != 0) return platform::errorAccessDenied;
  return platform::errorSuccess;
}

bool ServiceControl::isServiceName(std::string_view name) {
  auto wide = base::toUtf16(name);
  if (!wide || wide->empty() || wide->size() > maxServiceName) return false;
  return name.find_first_of("\\/") == std::string_view::npos;
}

std::uint64_t ServiceControl::connect(std::uint32_t access) {
  const auto id = nextId_++;
  connections_.emplace(id, access);
  return id;
}

void ServiceControl::disconnect(std::uint64_t id) { connections_.erase(id); }

std::optional<std::uint32_t> ServiceControl::connection(std::uint64_t id) const {
  auto found = connections_.find(id);
  if (found == connections_.end()) return std::nullopt;
  return found->second;
}

bool ServiceControl::running(const ServiceRecord& record, const ProcessTable& processes) {
  if (!record.spec.running) return false;
  if (!record.spec.processId) return true;
  const Process* process = processes.find(*record.spec.processId);
  return process != nullptr && !process->ended();
}

bool ServiceControl::gone(const ServiceRecord& record, const ProcessTable& processes) const {
  return record.markedForDeletion && record.openHandles == 0 && !running(record, processes);
}

void ServiceControl::eraseGone(const ProcessTable& processes) {
  std::erase_if(services_, [&](const auto& entry) { return gone(entry.second, processes); });
}

bool ServiceControl::create(ServiceSpec spec, const ProcessTable& processes) {
  if (!isServiceName(spec.name) || find(spec.name, processes) != nullptr) return false;
  eraseGone(processes);
  if (spec.displayName.empty()) spec.displayName = spec.name;
  const auto id = nextService_++;
  services_.emplace(id, ServiceRecord{.spec = std::move(spec), .id = id});
  return true;
}

ServiceRecord* ServiceControl::byId(std::uint64_t id, const ProcessTable& processes) {
  auto found = services_.find(id);
  if (found == services_.end() || gone(found->second, processes)) return nullptr;
  return &found->second;
}

ServiceRecord* ServiceControl::find(std::string_view name, const ProcessTable& processes) {
  for (auto& [id, record] : services_) {
    if (!gone(record, processes) && base::equalFold(record.spec.name, name)) return &record;
  }
  return nullptr;
}

const ServiceRecord* ServiceControl::find(std::string_view name,
                                          const ProcessTable& processes) const {
  for (const auto& [id, record] : services_) {
    if (!gone(record, processes) && base::equalFold(record.spec.name, name)) return &record;
  }
  return nullptr;
}

std::vector<const ServiceRecord*> ServiceControl::all(const ProcessTable& processes) const {
  std::vector<const ServiceRecord*> result;
  for (const auto& [id, record] : services_) {
    if (!gone(record, processes)) result.push_back(&record);
  }
  return result;
}

std::uint32_t ServiceControl::open(std::string_view name, std::uint32_t access,
                                   const ProcessTable& processes, std::uint64_t& id) {
  eraseGone(processes);
  for (auto& [key, record] : services_) {
    if (!base::equalFold(record.spec.name, name)) continue;
    if (record.markedForDeletion) return platform::errorServiceMarkedForDelete;
    ++record.openHandles;
    id = nextOpen_++;
    opens_.emplace(id, ServiceOpen{key, access});
    return platform::errorSuccess;
  }
  return platform::errorServiceDoesNotExist;
}

ServiceRecord* ServiceControl::opened(std::uint64_t id, std::uint32_t& access) {
  auto found = opens_.find(id);
  if (found == opens_.end()) return nullptr;
  access = found->second.access;
  // An open handle keeps its service in the database.
  return &services_.at(found->second.service);
}

void ServiceControl::close(std::uint64_t id) {
  auto found = opens_.find(id);
  if (found == opens_.end()) return;
  --services_.at(found->second.service).openHandles;
  opens_.erase(found);
}

std::uint32_t ServiceControl::markForDeletion(ServiceRecord& record,
                                              const ProcessTable& processes) {
  if (record.markedForDeletion) return platform::errorServiceMarkedForDelete;
  record.markedForDeletion = true;
  eraseGone(processes);
  return platform::errorSuccess;
}

void ServiceControl::countStopRequest(std::string_view name) {
  ++stopRequests_[base::foldCase(name)];
}

std::uint32_t ServiceControl::stopRequests(std::string_view name) const {
  auto found = stopRequests_.find(base::foldCase(name));
  return found == stopRequests_.end() ? 0 : found->second;
}

ServiceState ServiceControl::stateOf(const ServiceRecord& record, const ProcessTable& processes) {
  const bool isRunning = running(record, processes);
  return ServiceState{record.spec.name,
                      record.spec.displayName,
                      record.spec.commandLine,
                      isRunning,
                      isRunning && record.stopsAt.has_value(),
                      record.markedForDeletion,
                      record.openHandles};
}

void ServiceControl::describe(const ProcessTable& processes,
                              std::vector<std::string>& lines) const {
  for (const ServiceRecord* record : all(processes)) {
    std::string line = "service " + record->spec.name + " [" + record->spec.commandLine + "] " +
                       (running(*record, processes) ? "running" : "stopped");
    if (record->markedForDeletion) line += " marked-for-deletion";
    lines.push_back(std::move(line));
  }
}

}  // namespace sim
