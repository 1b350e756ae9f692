// One cleanRegistry pass on the simulated machine over P profiles, half signed in (hive loaded
// under HKU) and half signed off (NTUSER.DAT and UsrClass.dat loaded under HKU in turn), each hive
// holding the product's Run value and URL handler beside K unrelated keys. The product's entries
// are written again outside the timing, so every pass deletes the same amount. Reported per
// profile: time and registry calls (every Reg* operation, NtDeleteKey, CreateFileW and
// GetFileInformationByHandle), so that linear growth shows as flat figures across P and K.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"
#include "program/layout.h"
#include "program/profile_hives_windows.h"
#include "program/registry_windows.h"

namespace {

constexpr const char* image = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* profileList =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::array<sim::Operation, 10> countedCalls = {
    "RegOpenKeyExW",    "RegQueryValueExW",
    "RegQueryInfoKeyW", "RegEnumKeyExW",
    "NtDeleteKey",      "RegDeleteValueW",
    "RegLoadKeyW",      "RegUnLoadKeyW",
    "CreateFileW",      "GetFileInformationByHandle",
};

struct Population {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  sim::RegistryEditor registry = machine.registry();
  program::Layout layout;
  // The roots of every hive as the editor names them, and whether it holds user classes only.
  std::vector<std::pair<std::string, bool>> hives;

  Population(int profiles, int unrelatedKeys) {
    standard::setUpStandardMachine(machine);
    layout.images = {image};
    hives.emplace_back("HKLM", false);
    for (int i = 0; i < profiles; ++i) {
      const std::string sid = "S-1-5-21-1-2-3-" + std::to_string(10000 + i);
      const std::string folder = "C:\\Users\\p" + std::to_string(i);
      (void)registry.setExpandString(std::string(profileList) + "\\" + sid, "ProfileImagePath",
                                     folder);
      const std::string user = folder + "\\NTUSER.DAT";
      (void)registry.createHiveFile(user);
      if (i % 2 == 0) {
        (void)registry.mountHive(user, sid);
        hives.emplace_back("HKU\\" + sid, false);
      } else {
        hives.emplace_back(user, false);
        const std::string classes = folder + "\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
        (void)registry.createHiveFile(classes);
        hives.emplace_back(classes, true);
      }
    }
    for (const auto& [root, classesOnly] : hives) {
      for (int k = 0; k < unrelatedKeys; ++k) {
        (void)registry.createKey(root + (classesOnly ? "\\" : "\\Software\\Unrelated\\") + "k" +
                                 std::to_string(k));
      }
    }
  }

  void writeProductEntries() {
    const std::string command = "\"" + std::string(image) + "\" --status";
    for (const auto& [root, classesOnly] : hives) {
      if (!classesOnly) {
        (void)registry.setString(root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                 "VelmorantRemoteStatus", command);
      }
      const std::string handler =
          root + (classesOnly ? "\\ostrelremote" : "\\Software\\Classes\\ostrelremote");
      (void)registry.setString(handler + "\\shell\\open\\command", "", command);
    }
  }

  std::uint64_t registryCalls() const {
    std::uint64_t total = 0;
    for (const sim::Operation call : countedCalls) total += machine.calls(call);
    return total;
  }
};

void cleanRegistry(benchmark::State& state) {
  const auto profiles = static_cast<int>(state.range(0));
  Population population(profiles, static_cast<int>(state.range(1)));
  std::uint64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    population.writeProductEntries();
    const auto before = population.registryCalls();
    state.ResumeTiming();
    auto error = program::cleanRegistry(population.layout);
    benchmark::DoNotOptimize(error);
    state.PauseTiming();
    if (error) state.SkipWithError(error.text().c_str());
    calls = population.registryCalls() - before;
    state.ResumeTiming();
  }
  state.counters["registry_calls_per_profile"] =
      static_cast<double>(calls) / static_cast<double>(profiles);
  state.counters["time_per_profile"] = benchmark::Counter(
      static_cast<double>(profiles),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

// Profiles at 1,000 unrelated keys per hive, then unrelated keys per hive at 100 profiles, then
// the full size (1,000 profiles with 10,000 unrelated keys in each of their 1,501 hives: about
// 15 million simulated keys, some 4.5 GB and minutes of setup; filter it out for a quick run).
BENCHMARK(cleanRegistry)
    ->ArgNames({"profiles", "unrelated_keys"})
    ->Args({100, 1000})
    ->Args({250, 1000})
    ->Args({500, 1000})
    ->Args({1000, 1000})
    ->Args({100, 2500})
    ->Args({100, 5000})
    ->Args({100, 10000})
    ->Args({1000, 10000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
