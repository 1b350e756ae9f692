#include "platform/sim/mutex_table.h"

namespace sim {

MutexTable::Opened MutexTable::open(std::string_view name) {
  if (!name.empty()) {
    auto named = byName_.find(name);
    if (named != byName_.end()) {
      ++mutexes_[named->second].handles;
      return {named->second, true};
    }
  }
  const auto id = nextId_++;
  mutexes_[id] = Mutex{std::string(name), 1};
  if (!name.empty()) byName_.emplace(std::string(name), id);
  return {id, false};
}

void MutexTable::release(std::uint64_t id) {
  auto found = mutexes_.find(id);
  if (found == mutexes_.end()) return;
  if (--found->second.handles > 0) return;
  if (!found->second.name.empty()) byName_.erase(found->second.name);
  mutexes_.erase(found);
}

std::uint32_t MutexTable::openHandles(std::string_view name) const {
  auto named = byName_.find(name);
  return named == byName_.end() ? 0 : mutexes_.at(named->second).handles;
}

void MutexTable::describe(std::vector<std::string>& lines) const {
  for (const auto& [name, id] : byName_) lines.push_back("mutex " + name);
}

}  // namespace sim
