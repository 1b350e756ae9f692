// The whole run as a user starts it, on a large simulated machine: the launcher elevates, the
// worker asks, the user confirms, every stage runs. The product is installed into 1 to 1,000
// profiles beside 100,000 files in its program folder and 10,000 processes, 1,000 services and
// 10,000 registry keys per hive of other programs. Each repetition seeds a fresh machine outside
// the timing (the run is destructive); the time is the run alone.
//
// Reported per size: platform calls in all and per removed item, each stage's calls as a ratio to
// the least work it must do, and the process's peak resident memory. Peak memory is per process:
// run each size on its own (--benchmark_filter=.../1000) for a figure of that size alone.
// ODD_BENCH_CALLS=1 prints every stage's calls by operation after each run.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "large_machine.h"
#include "platform/sim/machine.h"
#include "program/main_windows.h"
#include "program/stages.h"

namespace {

using namespace std::chrono_literals;
using Counts = std::map<std::string, std::uint64_t, std::less<>>;

// Short pauses, so that no wait of the program's own stands in for its work; limits long enough
// for the largest machine.
const program::Timings timings{.workerTimeLimit = 30min,
                               .workerGrace = 200ms,
                               .scriptDeadline = 5s,
                               .removalPause = 1ms,
                               .scStopDeadline = 1s,
                               .serviceVerifyTimeout = 1s,
                               .serviceVerifyPoll = 10ms};

Counts difference(const Counts& after, const Counts& before) {
  Counts made;
  for (const auto& [operation, count] : after) {
    auto found = before.find(operation);
    const std::uint64_t earlier = found == before.end() ? 0 : found->second;
    if (count > earlier) made[operation] = count - earlier;
  }
  return made;
}

std::uint64_t sum(const Counts& counts) {
  std::uint64_t total = 0;
  for (const auto& [operation, count] : counts) total += count;
  return total;
}

// Each stage's calls, added up over every time the run calls it.
class StageCounter {
 public:
  explicit StageCounter(sim::Machine& machine) : machine_(machine) {}

  template <typename Result, typename... Args>
  std::function<Result(Args...)> wrap(std::string name, std::function<Result(Args...)> stage) {
    return [this, name = std::move(name), stage = std::move(stage)](Args... args) -> Result {
      const auto before = machine_.callCounts();
      if constexpr (std::is_void_v<Result>) {
        stage(std::forward<Args>(args)...);
        add(name, before);
      } else {
        Result result = stage(std::forward<Args>(args)...);
        add(name, before);
        return result;
      }
    };
  }

  program::Stages counted(program::Stages stages) {
    stages.guardState = wrap("guardState", std::move(stages.guardState));
    stages.discover = wrap("discover", std::move(stages.discover));
    stages.plan = wrap("plan", std::move(stages.plan));
    stages.readSmall = wrap("readSmall", std::move(stages.readSmall));
    stages.removeServices = wrap("removeServices", std::move(stages.removeServices));
    stages.stopClients = wrap("stopClients", std::move(stages.stopClients));
    stages.bounded = wrap("bounded", std::move(stages.bounded));
    stages.cleanRegistry = wrap("cleanRegistry", std::move(stages.cleanRegistry));
    stages.restorePolicy = wrap("restorePolicy", std::move(stages.restorePolicy));
    stages.removeFiles = wrap("removeFiles", std::move(stages.removeFiles));
    stages.deferLocked = wrap("deferLocked", std::move(stages.deferLocked));
    stages.remainingPending = wrap("remainingPending", std::move(stages.remainingPending));
    stages.verifyServices = wrap("verifyServices", std::move(stages.verifyServices));
    stages.receipt = wrap("receipt", std::move(stages.receipt));
    return stages;
  }

  std::map<std::string, Counts> stages() const {
    std::lock_guard lock(mutex_);
    return stages_;
  }
  std::map<std::string, int> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  void add(const std::string& name, const Counts& before) {
    const auto made = difference(machine_.callCounts(), before);
    std::lock_guard lock(mutex_);
    auto& total = stages_[name];
    for (const auto& [operation, count] : made) total[operation] += count;
    ++runs_[name];
  }

  sim::Machine& machine_;
  mutable std::mutex mutex_;
  std::map<std::string, Counts> stages_;
  std::map<std::string, int> runs_;
};

// CPU time of the whole process: the run's threads are the simulated processes'.
double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void printCalls(int profiles, const std::map<std::string, Counts>& stages,
                const std::map<std::string, int>& runs, const Counts& whole) {
  std::fprintf(stderr, "profiles %d\n", profiles);
  for (const auto& [name, counts] : stages) {
    std::fprintf(stderr, "  %s (%d runs): %llu calls\n", name.c_str(), runs.at(name),
                 static_cast<unsigned long long>(sum(counts)));
    for (const auto& [operation, number] : counts) {
      std::fprintf(stderr, "    %-32s %llu\n", operation.c_str(),
                   static_cast<unsigned long long>(number));
    }
  }
  std::fprintf(stderr, "  whole run: %llu calls\n", static_cast<unsigned long long>(sum(whole)));
  for (const auto& [operation, number] : whole) {
    std::fprintf(stderr, "    %-32s %llu\n", operation.c_str(),
                 static_cast<unsigned long long>(number));
  }
}

void wholeRun(benchmark::State& state) {
  const bench::LargeMachineShape shape{.profiles = static_cast<int>(state.range(0))};
  const bool printing = std::getenv("ODD_BENCH_CALLS") != nullptr;
  for (auto _ : state) {
    sim::Machine machine;
    sim::CurrentMachine scope(machine);
    const auto items = bench::seedLargeMachine(machine, shape);
    StageCounter counter(machine);
    const auto stages = counter.counted(program::Stages{});
    machine.registerProgram(bench::launcherImage,
                            [&stages](const std::vector<std::string>& arguments) {
                              return program::programMain(arguments, stages, timings);
                            });
    machine.setBoxResponder([](const sim::BoxRecord& box) { return (box.flags & 0x4) ? 6 : 1; });

    const auto before = machine.callCounts();
    const double cpuBefore = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto user = machine.run({.imagePath = bench::launcherImage, .token = {.elevated = false}},
                            timings.workerTimeLimit);
    std::optional<std::uint32_t> exitCode;
    std::string console;
    for (const auto& call : machine.shellExecutions()) {
      if (!call.startedProcessId) continue;
      exitCode = machine.waitForExit(*call.startedProcessId, timings.workerTimeLimit);
      if (auto elevated = machine.process(*call.startedProcessId)) {
        console = elevated->consoleText();
      }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    // Beside the wall time: how much of the run is work rather than waiting.
    const double runCpu = processSeconds() - cpuBefore;
    const auto whole = difference(machine.callCounts(), before);

    // 3: all removed, the receipt to the placeholder management server left open; the simulated
    // network does not answer it.
    if (!user || (exitCode != 0u && exitCode != 3u)) {
      std::fprintf(stderr, "%s", console.c_str());
      state.SkipWithError("the elevated run did not remove everything");
      break;
    }
    if (const auto left = bench::firstLeftOver(machine, items); !left.empty()) {
      state.SkipWithError(("left over: " + left).c_str());
      break;
    }

    const auto perStage = counter.stages();
    const auto runs = counter.runs();
    if (printing) printCalls(shape.profiles, perStage, runs, whole);
    const std::uint64_t removed = items.files + items.folders + items.keys + items.values;
    state.counters["calls"] = static_cast<double>(sum(whole));
    state.counters["calls/item"] = static_cast<double>(sum(whole)) / static_cast<double>(removed);
    state.counters["removed"] = static_cast<double>(removed);

    // Files: an open, a delete and a close per entry, and one listing per folder.
    const double filesFloor =
        3.0 * static_cast<double>(items.files + items.folders) + static_cast<double>(items.folders);
    if (auto found = perStage.find("removeFiles"); found != perStage.end()) {
      state.counters["files/min"] = static_cast<double>(sum(found->second)) / filesFloor;
    }
    // Registry: an open and a delete per key or value.
    const double registryFloor = 2.0 * static_cast<double>(items.keys + items.values);
    if (auto found = perStage.find("cleanRegistry"); found != perStage.end()) {
      state.counters["registry/min"] = static_cast<double>(sum(found->second)) / registryFloor;
    }
    // Processes: a snapshot and an open per listed process, for each pass.
    if (auto found = perStage.find("stopClients"); found != perStage.end()) {
      const int passes = runs.at("stopClients");
      const double processesFloor =
          static_cast<double>(passes) * (1.0 + static_cast<double>(shape.unrelatedProcesses));
      state.counters["processes/min"] = static_cast<double>(sum(found->second)) / processesFloor;
    }
    state.counters["run_cpu_s"] = runCpu;
    state.counters["peak_MiB"] = peakMiB();
  }
}
BENCHMARK(wholeRun)
    ->ArgName("profiles")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
