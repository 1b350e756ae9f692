// The soak: many whole runs in a row, each on a freshly seeded machine with a fault and a moment
// drawn at random from fixed seeds, under the sanitizers in their build. Every run keeps the
// promises of the race sweep and leaves nothing open (the fixture's accounting); across the runs
// the resident memory stays flat. ODD_SOAK_RUNS sets the number of runs per shard (a longer soak
// on request), ODD_SOAK_SEED the first seed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "race_checks.h"
#include "race_moments.h"
#include "whole_run_fixture.h"

namespace {

using ::testing::IsEmpty;

constexpr int shards = 4;

std::uint64_t fromEnvironment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Codes that Windows calls really fail with where it matters: access denied, a sharing
// violation, not found (file, path), a service marked for deletion, a broken pipe, a timeout.
constexpr std::array<std::uint32_t, 7> faultCodes = {5, 32, 2, 3, 1072, 109, 1460};

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, WholeRunsWithRandomFaultsAndMomentsKeepThePlanAndTheMemoryFlat) {
  const std::uint64_t runs = fromEnvironment("ODD_SOAK_RUNS", ODD_SOAK_RUNS_PER_SHARD);
  const std::uint64_t seed =
      fromEnvironment("ODD_SOAK_SEED", 20261221) + static_cast<std::uint64_t>(GetParam());
  const auto& reference = whole_run::WholeRun::reference();
  ASSERT_FALSE(reference.calls.empty());
  const auto& moments = race_moments::catalogue();
  std::mt19937_64 random(seed);
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t faults = 0;
  std::uint64_t moment = 0;
  std::uint64_t momentsFired = 0;
  std::array<std::uint64_t, 3> resident{};

  for (std::uint64_t r = 0; r < runs; ++r) {
    if (r == runs / 10) resident[0] = residentBytes();
    if (r == runs / 2) resident[1] = residentBytes();
    whole_run::WholeRun run;
    std::string what = "run " + std::to_string(r) + " seed " + std::to_string(seed) + ":";
    // Half the runs get a fault, half a moment, a quarter both.
    const auto draw = random() % 4;
    if (draw != 0) {
      const auto& call = reference.calls[random() % reference.calls.size()];
      const auto code = faultCodes[random() % faultCodes.size()];
      run.machine().fail(call.operation, code, sim::When::onCall(call.occurrence), call.subject);
      what += " fault " + std::to_string(code) + " at " + std::string(call.operation.name()) + " " +
              call.subject + " #" + std::to_string(call.occurrence);
      ++faults;
    }
    std::optional<race_moments::Armed> armed;
    if (draw != 1) {
      const auto& chosen = moments[random() % moments.size()];
      const auto addresses = chosen.addresses(reference.calls);
      // A moment that makes the program wait out a time limit is kept rare.
      if (!addresses.empty() && (!chosen.waits || random() % 8 == 0)) {
        const auto& call = reference.calls[addresses[random() % addresses.size()]];
        armed = race_moments::arm(run.machine(), chosen, call);
        what += " moment " + chosen.name + " at " + std::string(call.operation.name()) + " " +
                call.subject + " #" + std::to_string(call.occurrence);
        ++moment;
      }
    }
    SCOPED_TRACE(what);

    const auto outcome = run.start();

    race_checks::expectOnlyThePlanChanged(run, outcome, armed ? armed->own() : sim::SnapshotDiff{});
    if (armed && armed->fired()) ++momentsFired;
    if (::testing::Test::HasFailure()) break;
  }
  resident[2] = residentBytes();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "soak shard %d of %d, seed %llu: %llu runs, %llu faults, %llu moments (%llu fired), "
      "%.1f s; resident %.1f MiB after a tenth, %.1f MiB at half, %.1f MiB at the end\n",
      GetParam() + 1, shards, static_cast<unsigned long long>(seed),
      static_cast<unsigned long long>(runs), static_cast<unsigned long long>(faults),
      static_cast<unsigned long long>(moment), static_cast<unsigned long long>(momentsFired),
      seconds, mebibytes(resident[0]), mebibytes(resident[1]), mebibytes(resident[2]));
  // Over the second half, once allocator and sanitizer caches have filled, the resident set may
  // grow by little: 8 MiB and a tenth, where a leak of 100 KiB per run passes both at 1,000 runs.
  if (!::testing::Test::HasFailure() && runs >= 100) {
    EXPECT_LE(resident[2], resident[1] + resident[1] / 10 + (8u << 20)) << "resident memory grew";
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, Soak, ::testing::Range(0, shards));

}  // namespace
