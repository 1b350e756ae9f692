#pragma once
// What another party may do to the machine while a removal runs, each at one call of the run:
// turn a folder of the product into a junction or link that leads into a canary tree, swap a
// program file, start another product process, write a removed registry value back, register
// another vendor's URL handler under the product's scheme, or take one of the program's mutexes.
// The race sweep tries each of them at the calls where it can matter; the soak draws them at
// random.
//
//   auto armed = race_moments::arm(machine, race_moments::catalogue()[0], call);
//   ... the run ...
//   armed.fired(); armed.own();   // whether it happened, and what it changed itself

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/checkpoints.h"
#include "platform/sim/machine.h"
#include "platform/sim/snapshot.h"

namespace race_moments {

struct Moment {
  std::string name;
  // The positions, in a recorded run, of the calls at which the moment can change anything.
  std::function<std::vector<std::size_t>(const std::vector<sim::CallRecord>&)> addresses;
  // The other party's act. It runs on the thread that made the call, before the call acts.
  std::function<void(sim::Machine&)> act;
  // The mutex the other party holds, if any.
  std::string holds{};
  // It makes the program wait out one of its time limits (the policy mutex): costly in a loop.
  bool waits = false;
};

// Every moment, in a fixed order.
const std::vector<Moment>& catalogue();

// A moment set to happen at one call of a run: the same operation and subject, the same
// occurrence.
class Armed {
 public:
  bool fired() const;
  // What the moment itself changed on the machine.
  sim::SnapshotDiff own() const;

 private:
  friend Armed arm(sim::Machine& machine, const Moment& moment, const sim::CallRecord& at);
  struct Record;
  std::shared_ptr<Record> record_;
};

Armed arm(sim::Machine& machine, const Moment& moment, const sim::CallRecord& at);

// The lines of the moment's own making that the run must have left as they were: files,
// folders, links and registry values that lie outside what the fault-free run removed.
// `planned` is that run's removals; the result names what is missing from `after`.
std::vector<std::string> ownLinesLost(const sim::SnapshotDiff& own,
                                      const std::vector<std::string>& planned,
                                      const sim::Snapshot& after);

// `outside` ("+ line", "- line", "changed: path") without what is the moment's own doing: the
// lines it added or removed, the processes it started, the files it moved away.
std::vector<std::string> withoutOwnChanges(std::vector<std::string> outside,
                                           const sim::SnapshotDiff& own);

}  // namespace race_moments
