#pragma once
// The end of every scenario on the simulated machine: once the children that its processes
// started have ended, the run holds nothing open (no handle of any kind, no hive left loaded
// under HKU, no owned mutex, no running child). A fixture declares it right after its machine, so
// that it looks once the members declared later (handles a fixture holds) have gone, and before the
// machine ends what still runs.

#include <gtest/gtest.h>

#include <chrono>

#include "platform/sim/machine.h"

class NothingLeftOpen {
 public:
  explicit NothingLeftOpen(const sim::Machine& machine) : machine_(machine) {}
  ~NothingLeftOpen() {
    const auto left = machine_.accounting(std::chrono::seconds(10));
    EXPECT_TRUE(left.clean()) << "left open at the end of the scenario:\n" << left;
    // A process's end closes what it still holds, which hides a leak from the count; so each
    // process that a simulated one started and that returned by itself must have closed all but
    // its job, which by design lives until the worker ends.
    for (const auto& process : machine_.processes()) {
      if (process.parentId == 0 || process.terminated) continue;
      for (const auto& open : process.openAtExit) {
        EXPECT_TRUE(open.starts_with("job ")) << process.imagePath << " ended with " << open;
      }
    }
  }
  NothingLeftOpen(const NothingLeftOpen&) = delete;
  NothingLeftOpen& operator=(const NothingLeftOpen&) = delete;

 private:
  const sim::Machine& machine_;
};
