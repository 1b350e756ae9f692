#include "platform/sim/handle_table.h"

namespace sim {

HandleTable::Raw HandleTable::open(ObjectKind kind, std::uint32_t owner, std::uint64_t object) {
  const Raw raw = nextRaw_;
  nextRaw_ += 4;
  handles_.emplace(raw, HandleEntry{kind, owner, object});
  return raw;
}

const HandleEntry* HandleTable::find(Raw raw, ObjectKind kind) const {
  auto found = handles_.find(raw);
  if (found == handles_.end() || found->second.kind != kind) return nullptr;
  return &found->second;
}

std::optional<HandleEntry> HandleTable::take(Raw raw) {
  auto found = handles_.find(raw);
  if (found == handles_.end()) return std::nullopt;
  HandleEntry entry = found->second;
  handles_.erase(found);
  return entry;
}

std::vector<HandleTable::Raw> HandleTable::ownedBy(std::uint32_t owner) const {
  std::vector<Raw> owned;
  // Newest first, as a process's handles close in reverse order of opening.
  for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) {
    if (it->second.owner == owner) owned.push_back(it->first);
  }
  return owned;
}

}  // namespace sim
