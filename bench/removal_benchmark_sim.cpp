// The tree walk on the simulated machine: 20,000 files in 2,000 folders (40 folders of 50 folders
// of 10 files each), planted afresh before every iteration outside the timing.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/files.h"
#include "platform/sim/machine.h"
#include "program/tree_removal_windows.h"

namespace {

constexpr int outerFolders = 40;
constexpr int innerFolders = 50;
constexpr int filesPerFolder = 10;

void plantTree(sim::FileSystemEditor& files, const std::string& root) {
  for (int outer = 0; outer < outerFolders; ++outer) {
    for (int inner = 0; inner < innerFolders; ++inner) {
      const std::string folder =
          root + "\\d" + std::to_string(outer) + "\\e" + std::to_string(inner) + "\\";
      for (int file = 0; file < filesPerFolder; ++file) {
        (void)files.writeFile(folder + "f" + std::to_string(file) + ".txt", "sixteen bytes...");
      }
    }
  }
}

void removeTreeOfTwentyThousandFiles(benchmark::State& state) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  auto files = machine.fileSystem();
  (void)files.createFolder("C:\\bench");
  for (auto _ : state) {
    state.PauseTiming();
    plantTree(files, "C:\\bench\\tree");
    auto root = platform::openVolumeRoot("C:");
    auto opened = platform::openChild(*root, "bench");
    auto bench = platform::asFolder(std::move(*opened));
    state.ResumeTiming();
    auto tree = platform::openForRemoval(*bench, "tree");
    const auto error =
        tree ? program::removeOpened(std::move(*tree), "C:\\bench\\tree") : tree.error();
    state.PauseTiming();
    if (error.failed() || files.exists("C:\\bench\\tree"))
      state.SkipWithError("the tree was not removed");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * outerFolders * innerFolders * filesPerFolder);
}
BENCHMARK(removeTreeOfTwentyThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
