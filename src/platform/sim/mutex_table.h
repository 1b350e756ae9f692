#pragma once
// Named mutexes: a name exists while any handle to it is open. Names are compared exactly, as
// CreateMutexW does. Only touched under the machine lock.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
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
  // One line per existing name.
  void describe(std::vector<std::string>& lines) const;

 private:
  struct Mutex {
    std::string name;
    std::uint32_t handles = 0;
  };

  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Mutex> mutexes_;
  std::map<std::string, std::uint64_t, std::less<>> byName_;
};

}  // namespace sim
