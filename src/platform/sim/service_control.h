#pragma once
// The service control manager: its open connections and the rights each was granted, the service
// database, and the service handles open on it. Only touched under the machine lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/process_table.h"
#include "platform/sim/service_editor.h"

namespace sim {

struct ServiceRecord {
  ServiceSpec spec{};
  bool markedForDeletion = false;
  std::uint32_t openHandles = 0;
  // Never reused.
  std::uint64_t id = 0;
  // When a service that accepted the stop control reaches STOPPED.
  std::optional<std::chrono::steady_clock::time_point> stopsAt{};
};

struct ServiceOpen {
  std::uint64_t service = 0;
  std::uint32_t access = 0;
};

class ServiceControl {
 public:
  // The Windows error code of OpenSCManagerW for a caller with or without elevation; 0 when the
  // access can be granted.
  static std::uint32_t checkAccess(std::uint32_t access, bool elevated);
  // The error code of OpenServiceW for these rights; 0 when they can be granted.
  static std::uint32_t checkServiceAccess(std::uint32_t access, bool elevated);
  // Whether the database accepts `name` as a service name.
  static bool isServiceName(std::string_view name);

  std::uint64_t connect(std::uint32_t access);
  void disconnect(std::uint64_t id);
  std::size_t connections() const { return connections_.size(); }
  // The rights of an open connection.
  std::optional<std::uint32_t> connection(std::uint64_t id) const;

  // The database. A service that was marked for deletion and has since stopped with no handle
  // left is gone: every lookup passes it by, and the next change erases it.
  bool create(ServiceSpec spec, const ProcessTable& processes);
  ServiceRecord* find(std::string_view name, const ProcessTable& processes);
  const ServiceRecord* find(std::string_view name, const ProcessTable& processes) const;
  // By its id, as long as it is in the database.
  ServiceRecord* byId(std::uint64_t id, const ProcessTable& processes);
  std::vector<const ServiceRecord*> all(const ProcessTable& processes) const;
  // Running, and its process (if it has one) has not ended.
  static bool running(const ServiceRecord& record, const ProcessTable& processes);

  // Service handles: ERROR_SERVICE_DOES_NOT_EXIST or ERROR_SERVICE_MARKED_FOR_DELETE, or 0 and
  // the open's id.
  std::uint32_t open(std::string_view name, std::uint32_t access, const ProcessTable& processes,
                     std::uint64_t& id);
  // The service behind an open handle, with the rights it was opened with.
  ServiceRecord* opened(std::uint64_t id, std::uint32_t& access);
  void close(std::uint64_t id);
  // DeleteService: ERROR_SERVICE_MARKED_FOR_DELETE when it is marked already.
  std::uint32_t markForDeletion(ServiceRecord& record, const ProcessTable& processes);

  void countStopRequest(std::string_view name);
  std::uint32_t stopRequests(std::string_view name) const;

  static ServiceState stateOf(const ServiceRecord& record, const ProcessTable& processes);
  // One line per service still in the database.
  void describe(const ProcessTable& processes, std::vector<std::string>& lines) const;

 private:
  bool gone(const ServiceRecord& record, const ProcessTable& processes) const;
  void eraseGone(const ProcessTable& processes);

  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::uint32_t> connections_;
  // By creation order; the ids are never reused.
  std::uint64_t nextService_ = 1;
  std::map<std::uint64_t, ServiceRecord> services_;
  std::uint64_t nextOpen_ = 1;
  std::map<std::uint64_t, ServiceOpen> opens_;
  // By folded name; kept when the service goes.
  std::map<std::string, std::uint32_t, std::less<>> stopRequests_;
};

}  // namespace sim
