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
  Mutex created;
  created.name = std::string(name);
  created.handles = 1;
  mutexes_[id] = std::move(created);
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

std::string MutexTable::nameOf(std::uint64_t id) const {
  auto found = mutexes_.find(id);
  return found == mutexes_.end() ? std::string() : found->second.name;
}

MutexTable::Acquired MutexTable::acquire(std::uint64_t id, std::uint32_t process,
                                         std::thread::id thread, bool ownerEnded) {
  auto found = mutexes_.find(id);
  if (found == mutexes_.end()) return Acquired::busy;
  Mutex& mutex = found->second;
  if (mutex.recursion > 0 && mutex.ownerProcess == process && mutex.ownerThread == thread) {
    ++mutex.recursion;
    return Acquired::obtained;
  }
  const bool abandoned = mutex.recursion > 0 && ownerEnded;
  if (mutex.recursion > 0 && !abandoned) return Acquired::busy;
  mutex.ownerProcess = process;
  mutex.ownerThread = thread;
  mutex.recursion = 1;
  return abandoned ? Acquired::abandoned : Acquired::obtained;
}

std::uint32_t MutexTable::ownerOf(std::uint64_t id) const {
  auto found = mutexes_.find(id);
  if (found == mutexes_.end() || found->second.recursion == 0) return 0;
  return found->second.ownerProcess;
}

bool MutexTable::releaseOwned(std::uint64_t id, std::uint32_t process, std::thread::id thread) {
  auto found = mutexes_.find(id);
  if (found == mutexes_.end()) return false;
  Mutex& mutex = found->second;
  if (mutex.recursion == 0 || mutex.ownerProcess != process || mutex.ownerThread != thread) {
    return false;
  }
  --mutex.recursion;
  return true;
}

std::vector<MutexTable::Owned> MutexTable::owned() const {
  std::vector<Owned> result;
  for (const auto& [id, mutex] : mutexes_) {
    if (mutex.recursion > 0) result.push_back({mutex.name, mutex.ownerProcess});
  }
  return result;
}

void MutexTable::describe(std::vector<std::string>& lines) const {
  for (const auto& [name, id] : byName_) lines.push_back("mutex " + name);
}

}  // namespace sim
