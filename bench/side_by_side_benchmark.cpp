// One installation folder of the product's large shape removed two ways, each on a tree planted
// afresh outside the timing: by the program's tree walk on the simulated machine, and by
// std::filesystem::remove_all on a real tree in the build folder's file system (which must not
// be a tmpfs for the figure to mean anything; the folder is given by ODD_BENCH_FOLDER, default
// the working folder).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/sim/machine.h"
#include "program/tree_removal_windows.h"
#include "program_folder_shape.h"

namespace {

void plantSimulated(sim::FileSystemEditor& files, const std::string& root) {
  bench::forEachShapeEntry(
      '\\', [&](const std::string& folder) { (void)files.createFolder(root + "\\" + folder); },
      [&](const std::string& file) {
        (void)files.writeFile(root + "\\" + file, bench::shapeFileContent);
      });
}

void removeWithTreeWalkOnSimulatedMachine(benchmark::State& state) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  auto files = machine.fileSystem();
  (void)files.createFolder("C:\\Program Files");
  for (auto _ : state) {
    state.PauseTiming();
    plantSimulated(files, "C:\\Program Files\\Velmorant");
    auto root = platform::openVolumeRoot("C:");
    auto opened = platform::openChild(*root, "Program Files");
    auto parent = platform::asFolder(std::move(*opened));
    state.ResumeTiming();
    auto tree = platform::openForRemoval(*parent, "Velmorant");
    const auto error = tree
                           ? program::removeOpened(std::move(*tree), "C:\\Program Files\\Velmorant")
                           : tree.error();
    state.PauseTiming();
    if (error.failed() || files.exists("C:\\Program Files\\Velmorant")) {
      state.SkipWithError("the tree was not removed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * bench::shapeFiles);
}

std::filesystem::path benchFolder() {
  const char* given = std::getenv("ODD_BENCH_FOLDER");
  return std::filesystem::absolute(given != nullptr ? given : ".") / "side-by-side-tree";
}

bool plantReal(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  bool written = !error;
  bench::forEachShapeEntry(
      '/',
      [&](const std::string& folder) {
        written = std::filesystem::create_directory(root / folder, error) && written;
      },
      [&](const std::string& file) {
        std::ofstream stream(root / file, std::ios::binary);
        stream << bench::shapeFileContent;
        written = static_cast<bool>(stream) && written;
      });
  return written;
}

void removeWithStdFilesystemRemoveAll(benchmark::State& state) {
  const auto root = benchFolder();
  for (auto _ : state) {
    state.PauseTiming();
    if (!plantReal(root)) state.SkipWithError("the tree could not be planted");
    state.ResumeTiming();
    std::error_code error;
    const auto removed = std::filesystem::remove_all(root, error);
    state.PauseTiming();
    if (error ||
        removed != static_cast<std::uintmax_t>(bench::shapeFiles + bench::shapeFolders + 1) ||
        std::filesystem::exists(root)) {
      state.SkipWithError("the tree was not removed");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * bench::shapeFiles);
}

}  // namespace

BENCHMARK(removeWithTreeWalkOnSimulatedMachine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(removeWithStdFilesystemRemoveAll)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

BENCHMARK_MAIN();
