#pragma once
// Open handles of the simulated processes. Each handle belongs to one process and is closed when
// that process ends; raw values are never reused, so a stale handle closes nothing else. Only
// touched under the machine lock.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

enum class ObjectKind {
  mutex,
  job,
  serviceManager,
  pipeReader,
  folder,
  file,
  registryKey,
  service,
  process,
};

struct HandleEntry {
  ObjectKind kind;
  std::uint32_t owner;
  std::uint64_t object;
};

class HandleTable {
 public:
  using Raw = std::uintptr_t;

  Raw open(ObjectKind kind, std::uint32_t owner, std::uint64_t object);
  // The entry of an open handle of this kind.
  const HandleEntry* find(Raw raw, ObjectKind kind) const;
  // Removes the handle; nothing when it is not open.
  std::optional<HandleEntry> take(Raw raw);
  std::vector<Raw> ownedBy(std::uint32_t owner) const;
  const std::map<Raw, HandleEntry>& all() const { return handles_; }

 private:
  Raw nextRaw_ = 0x100;
  std::map<Raw, HandleEntry> handles_;
};

}  // namespace sim
