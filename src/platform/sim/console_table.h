#pragma once
// The consoles of the simulated machine: the windows the user types into and the windowless ones
// of processes started with CREATE_NO_WINDOW. Every process attached to one shares its code pages
// and receives its control events. Only touched under the machine lock.

#include <cstdint>
#include <map>
#include <optional>

#include "platform/sim/records.h"

namespace sim {

class ConsoleTable {
 public:
  // A new console, in the code page of a German Windows.
  std::uint64_t create(bool window);
  ConsoleInfo* find(std::uint64_t id);
  std::optional<ConsoleInfo> info(std::uint64_t id) const;

 private:
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, ConsoleInfo> consoles_;
};

}  // namespace sim
