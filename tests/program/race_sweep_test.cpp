// The race sweep: the whole run again and again, each time with one moment of the catalogue at
// one call of a fault-free run, named by its operation, subject and occurrence. Whatever another
// party does at that call, the canaries survive byte for byte, nothing outside the plan changes
// and the run ends with one of its exit codes. The cases are spread over shards, each its own
// test, so that CTest runs them side by side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "race_checks.h"
#include "race_moments.h"
#include "whole_run_fixture.h"

namespace {

using ::testing::IsEmpty;

constexpr int shards = 8;

struct Case {
  const race_moments::Moment* moment;
  std::size_t call;
};

// Every moment at every call where it can matter, in a fixed order; with a stride of n only every
// n-th of them (the build under the sanitizers, where a run costs five times as much, sweeps a
// quarter: every moment still, at a spread of its calls).
std::vector<Case> allCases(const std::vector<sim::CallRecord>& calls, std::size_t stride) {
  std::vector<Case> cases;
  for (const auto& moment : race_moments::catalogue()) {
    const auto addresses = moment.addresses(calls);
    for (std::size_t i = 0; i < addresses.size(); i += stride) {
      cases.push_back({&moment, addresses[i]});
    }
  }
  return cases;
}

class RaceSweep : public ::testing::TestWithParam<int> {};

TEST_P(RaceSweep, CanariesAndEverythingOutsideThePlanSurviveEveryMoment) {
  const auto& reference = whole_run::WholeRun::reference();
  ASSERT_FALSE(reference.calls.empty());
  const auto cases = allCases(reference.calls, ODD_RACE_SWEEP_STRIDE);
  const auto started = std::chrono::steady_clock::now();
  std::map<std::string, int> swept;
  std::vector<std::string> unreached;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < cases.size(); i += shards) {
    const auto& [moment, index] = cases[i];
    const auto& call = reference.calls[index];
    SCOPED_TRACE(moment->name + " at " + std::string(call.operation.name()) + " " + call.subject +
                 " #" + std::to_string(call.occurrence));
    // How often the run makes some calls (a process opened again, a second pass) depends on
    // thread timing, so a call of the reference run may be missing from one run: such a case is
    // run again, and only a call that no attempt makes counts as unreached.
    bool fired = false;
    for (int attempt = 0; attempt < 3 && !fired; ++attempt) {
      whole_run::WholeRun run;
      const auto armed = race_moments::arm(run.machine(), *moment, call);

      const auto outcome = run.start();

      race_checks::expectOnlyThePlanChanged(run, outcome, armed.own());
      fired = armed.fired();
    }
    if (!fired) {
      unreached.push_back(moment->name + " at " + std::string(call.operation.name()) + " " +
                          call.subject + " #" + std::to_string(call.occurrence));
    }
    ++swept[moment->name];
  }
  EXPECT_THAT(unreached, IsEmpty()) << "moments whose call the run never made";
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("race sweep shard %d of %d: %zu calls per run, %zu cases in all, %.1f s\n",
              GetParam() + 1, shards, reference.calls.size(), cases.size(), seconds);
  for (const auto& [name, count] : swept) std::printf("  %4d  %s\n", count, name.c_str());
}

INSTANTIATE_TEST_SUITE_P(Shards, RaceSweep, ::testing::Range(0, shards));

}  // namespace
