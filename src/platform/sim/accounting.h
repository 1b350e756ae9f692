#pragma once
// What a run can leave behind on the simulated machine: the open handles of every kind, the hive
// files it loaded under HKU and did not unload, the mutexes still owned, and child processes still
// running. Counted for the processes of the run: the host (the test itself) and every process that
// a simulated process started; a process the test started from outside is a bystander, and a
// process's own handles close when it ends.
//
//   auto left = machine.accounting();
//   EXPECT_TRUE(left.clean()) << left;

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

struct Accounting {
  // Open handles, by kind.
  std::size_t files = 0;
  std::size_t folders = 0;
  std::size_t registryKeys = 0;
  std::size_t mutexes = 0;
  std::size_t processes = 0;
  std::size_t jobs = 0;
  std::size_t pipes = 0;
  std::size_t serviceManagers = 0;
  std::size_t services = 0;
  // Hive files loaded under HKU with RegLoadKeyW and still loaded, whether or not the process
  // that loaded them still runs: a load outlives its process.
  std::size_t loadedHives = 0;
  // Named or unnamed mutexes that a thread of a counted process owns.
  std::size_t ownedMutexes = 0;
  // Processes started by a simulated process (the host included) that still run.
  std::size_t runningChildren = 0;
  // One line per counted item, naming the object and who holds it.
  std::vector<std::string> items;

  std::size_t total() const;
  bool clean() const { return total() == 0; }
  // The non-zero counts, then the items, one per line.
  std::string text() const;
};

std::ostream& operator<<(std::ostream& out, const Accounting& accounting);

struct MachineState;
struct HandleEntry;
// The accounting of the machine as it is; runs under the machine lock.
Accounting accountLocked(MachineState& state);
// The object of an open handle, "key HKLM\SOFTWARE"; under the machine lock.
std::string describeHandleLocked(MachineState& state, const HandleEntry& entry);

}  // namespace sim
