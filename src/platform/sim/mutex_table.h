#pragma once
// Named mutexes: a name exists while any handle to it is open. Names are compared exactly, as
// CreateMutexW does. Only touched under the machine lock.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

class MutexTable {
 public:
  struct Opened {
    std::uint64_t id;
    // The name was open already.
    bool existed;
  };

  // An empty name makes an unnamed mutex, which nobody else can open.
  Opened open(std::string_view name);
  // One handle of the mutex closed.
  void release(std::uint64_t id);

  std::uint32_t openHandles(std::string_view name) const;
  std::string nameOf(std::uint64_t id) const;

  // Ownership, by thread as on Windows. A mutex whose owning process has ended is abandoned: the
  // next waiter gets it with that news.
  enum class Acquired { obtained, abandoned, busy };
  Acquired acquire(std::uint64_t id, std::uint32_t process, std::thread::id thread,
                   bool ownerEnded);
  std::uint32_t ownerOf(std::uint64_t id) const;
  // False when the thread does not own it.
  bool releaseOwned(std::uint64_t id, std::uint32_t process, std::thread::id thread);

  struct Owned {
    std::string name;
    std::uint32_t process;
  };
  // Every mutex a thread owns, with the owner's process.
  std::vector<Owned> owned() const;

  // One line per existing name.
  void describe(std::vector<std::string>& lines) const;

 private:
  struct Mutex {
    std::string name;
    std::uint32_t handles = 0;
    std::uint32_t ownerProcess = 0;
    std::thread::id ownerThread;
    std::uint32_t recursion = 0;
  };

  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Mutex> mutexes_;
  std::map<std::string, std::uint64_t, std::less<>> byName_;
};

}  // namespace sim
