// The program's whole flow with its real stages on the standard machine with the product and
// the bystanders, as the user starts it: elevation, confirmation, the worker's run. Whatever way
// the run ends, it leaves nothing open behind (the fixture's check), and the worker ends holding
// nothing but its job.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "nothing_left_open.h"
#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"
#include "program/main_windows.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* programImage = "C:\\Users\\u1\\Downloads\\Ostrel-Dizuza-Davev-entfernen.exe";

struct StandardRun {
  explicit StandardRun(const standard::ProductOptions& product) {
    standard::setUpStandardMachine(machine);
    standard::installProduct(machine, product);
    standard::addBystanders(machine);
    machine.registerProgram(programImage, [](const std::vector<std::string>& arguments) {
      return program::programMain(arguments);
    });
  }

  // The elevated copy's exit code, once the user's start and it have ended.
  std::optional<std::uint32_t> run(std::int32_t answer) {
    machine.setBoxResponder(
        [answer](const sim::BoxRecord& box) { return (box.flags & 0x4) != 0 ? answer : 1; });
    auto user = machine.run({.imagePath = programImage, .token = {.elevated = false}}, 60s);
    EXPECT_TRUE(user) << user.error().text();
    const auto calls = machine.shellExecutions();
    if (calls.size() != 1 || !calls[0].startedProcessId) {
      ADD_FAILURE() << "the user's start did not start an elevated copy";
      return std::nullopt;
    }
    return machine.waitForExit(*calls[0].startedProcessId, 60s);
  }

  // The worker: the process that the elevated copy started with --worker.
  std::optional<sim::ProcessInfo> worker() const {
    for (const auto& process : machine.processes()) {
      if (process.commandLine.ends_with(" --worker")) return process;
    }
    return std::nullopt;
  }

  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
};

TEST(StandardRun, EndsWithNothingLeftOpenHoweverItEnds) {
  struct Case {
    const char* name;
    bool theftLock;
    std::int32_t answer;
    // The elevated copy's and the worker's.
    std::uint32_t exitCode;
    std::uint32_t workerExitCode;
    // The worker declined by the user ends before it makes its job.
    bool jobHeld;
  };
  // Removed without a confirmation (the enrollment names no server of the program's), refused
  // by the guard, declined by the user.
  const std::vector<Case> cases = {
      {"removed", false, 6, 3, 3, true},
      {"theft lock", true, 6, 4, 4, true},
      {"declined", false, 7, 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandardRun whole({.allPrograms = true, .signedOffUser = true});
    if (c.theftLock) {
      whole.machine.registry().setDword("HKLM\\SOFTWARE\\Velmorant", "TheftLockActive", 1);
    }
    EXPECT_EQ(whole.run(c.answer), c.exitCode);
    const auto worker = whole.worker();
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->exitCode, c.workerExitCode);
    EXPECT_FALSE(worker->terminated);
    ASSERT_EQ(worker->openAtExit.size(), c.jobHeld ? 1u : 0u);
    if (c.jobHeld) {
      EXPECT_TRUE(worker->openAtExit[0].starts_with("job ")) << worker->openAtExit[0];
    }
  }
}

}  // namespace
