#pragma once
// The service control manager: its open connections and the rights each was granted. Only
// touched under the machine lock.

#include <cstdint>
#include <map>

namespace sim {

class ServiceControl {
 public:
  // The Windows error code of OpenSCManagerW for a caller with or without elevation; 0 when the
  // access can be granted.
  static std::uint32_t checkAccess(std::uint32_t access, bool elevated);

  std::uint64_t connect(std::uint32_t access);
  void disconnect(std::uint64_t id);
  std::size_t connections() const { return connections_.size(); }

 private:
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::uint32_t> connections_;
};

}  // namespace sim
