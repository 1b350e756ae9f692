// One stopClients pass on the simulated machine over 10,000 processes: 100 run images inside the
// quick-support size window (genuine copies, so each is read, hashed and terminated), the other
// 9,900 run 100 images outside it, half too small and half too large. The processes are idle
// records without threads: 10,000 threads blocked in platform::sleepFor would all wake at every
// change of the machine, which makes merely starting them take minutes. The 100 terminated
// processes are added again outside the timing.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/sha256.h"
#include "platform/sim/machine.h"
#include "program/layout.h"
#include "program/processes_windows.h"
#include "program/quick_support_windows.h"
#include "support/quick_support_file.h"

namespace {

constexpr int windowImages = 100;
constexpr int otherImages = 100;
constexpr int processesPerOtherImage = 99;
constexpr int allProcesses = windowImages + otherImages * processesPerOtherImage;

std::string hexDigest(std::string_view bytes) {
  auto hash = platform::Sha256::create();
  std::string text;
  if (!hash || hash->update(bytes).failed()) return text;
  auto digest = hash->finish();
  if (!digest) return text;
  for (const auto byte : *digest) {
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 0xF];
  }
  return text;
}

std::string windowImage(int i) {
  return "C:\\Users\\u1\\Downloads\\Fernhilfe-" + std::to_string(i) + ".exe";
}
std::string otherImage(int i) { return "C:\\Tools\\tool-" + std::to_string(i) + ".exe"; }

struct Population {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  sim::FileSystemEditor files = machine.fileSystem();
  sim::ProcessEditor processes = machine.processEditor();
  program::Layout layout;
  program::QuickSupportIdentity identity;
  // NtCreateFile and ReadFile calls on the images outside the window, and opens of those inside
  // it. Examining an entry's size takes one attribute-only open of its own.
  std::shared_ptr<std::uint64_t> otherOpens = std::make_shared<std::uint64_t>(0);
  std::shared_ptr<std::uint64_t> otherReads = std::make_shared<std::uint64_t>(0);
  std::shared_ptr<std::uint64_t> windowOpens = std::make_shared<std::uint64_t>(0);
  bool planted = true;

  // The window's processes of the current pass.
  std::vector<std::uint32_t> windowProcesses;

  // Counting watches every open and read: the simulated machine compares each call's path with
  // those of the 300 watches, which costs more than the pass itself.
  explicit Population(bool counting) {
    layout.programRoots = {"C:\\Program Files"};
    layout.programData = "C:\\ProgramData";
    layout.systemDir = "C:\\Windows\\System32";
    planted = machine.createFolder("C:\\Tools") && machine.createFolder("C:\\Users\\u1\\Downloads");
    layout.images = {"C:\\Program Files\\Velmorant\\Velmorant.exe"};
    const auto published =
        support::publishedQuickSupportFile({.size = settings::quickSupportBaseSize});
    identity = {published.size(), hexDigest(published)};
    const std::string small(1024, 's');
    const std::string large(static_cast<std::size_t>(settings::quickSupportBaseSize +
                                                     program::quickSupportBlockLimit + 1),
                            'l');
    for (int i = 0; i < otherImages; ++i) {
      const auto image = otherImage(i);
      planted = planted && files.writeFile(image, i % 2 == 0 ? small : large);
      if (counting) {
        machine.at(
            "NtCreateFile", [count = otherOpens] { ++*count; }, sim::When::always(), image);
        machine.at(
            "ReadFile", [count = otherReads] { ++*count; }, sim::When::always(), image);
      }
      for (int j = 0; j < processesPerOtherImage; ++j) {
        planted = planted && processes.addIdleProcess(image) != 0;
      }
    }
    for (int i = 0; i < windowImages; ++i) {
      const auto image = windowImage(i);
      planted = planted && files.writeFile(image, published);
      if (counting) {
        machine.at(
            "NtCreateFile", [count = windowOpens] { ++*count; }, sim::When::always(), image);
      }
    }
    startWindowProcesses();
  }
  void startWindowProcesses() {
    windowProcesses.clear();
    for (int i = 0; i < windowImages; ++i) {
      windowProcesses.push_back(processes.addIdleProcess(windowImage(i)));
    }
  }
  // Whether the pass terminated every process of the window with exit code 0.
  bool windowTerminated() const {
    for (const auto id : windowProcesses) {
      const auto process = machine.process(id);
      if (!process || process->exitCode != 0u) return false;
    }
    return true;
  }
};

void stopClientsOverTenThousandProcesses(benchmark::State& state) {
  const bool counting = state.range(0) != 0;
  Population population(counting);
  if (!population.planted) {
    state.SkipWithError("the processes could not be set up");
    return;
  }
  for (auto _ : state) {
    const auto error = program::stopClients(population.layout, population.identity);
    state.PauseTiming();
    if (error.failed()) state.SkipWithError(error.text().c_str());
    if (!population.windowTerminated()) state.SkipWithError("a genuine copy was not terminated");
    population.startWindowProcesses();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * allProcesses);
  state.counters["seconds_per_process"] = benchmark::Counter(
      static_cast<double>(state.iterations() * allProcesses),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  if (!counting) return;
  const auto passes = static_cast<double>(state.iterations());
  state.counters["opens_outside_window_per_pass"] =
      static_cast<double>(*population.otherOpens) / passes;
  state.counters["reads_outside_window"] = static_cast<double>(*population.otherReads);
  state.counters["opens_inside_window_per_pass"] =
      static_cast<double>(*population.windowOpens) / passes;
  // Outside the window only the examination opens an image, once per image and pass however many
  // processes run it: never a second open, never a read.
  const auto examinations =
      static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(otherImages);
  if (*population.otherOpens != examinations || *population.otherReads != 0) {
    state.SkipWithError("a file outside the window was opened for reading");
  }
}
// Argument 1 counts the opens and reads (and fails on a read outside the window); 0 only times.
BENCHMARK(stopClientsOverTenThousandProcesses)
    ->ArgName("counting")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
