#include "platform/sim/console_table.h"

namespace sim {

std::uint64_t ConsoleTable::create(bool window) {
  const auto id = nextId_++;
  consoles_[id] = ConsoleInfo{.id = id, .window = window};
  return id;
}

ConsoleInfo* ConsoleTable::find(std::uint64_t id) {
  auto found = consoles_.find(id);
  return found == consoles_.end() ? nullptr : &found->second;
}

std::optional<ConsoleInfo> ConsoleTable::info(std::uint64_t id) const {
  auto found = consoles_.find(id);
  if (found == consoles_.end()) return std::nullopt;
  return found->second;
}

}  // namespace sim
