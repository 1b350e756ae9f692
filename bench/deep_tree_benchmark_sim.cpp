// Peak memory of the tree walk on a deep tree: a chain of folders with 200-character names, one
// file at the bottom, removed whole. The heap is counted by this program's own operator new and
// delete: the figure is the highest number of bytes allocated during the removal above what was
// allocated when it began (the seeded machine), so the walk's own growth shows alone. It must grow
// linearly with the depth.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/files.h"
#include "platform/sim/machine.h"
#include "program/tree_removal_windows.h"

namespace {

std::atomic<std::size_t> heapNow{0};
std::atomic<std::size_t> heapPeak{0};

void countAllocation(void* block) {
  if (block == nullptr) return;
  const std::size_t now = heapNow += malloc_usable_size(block);
  std::size_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}

void countRelease(void* block) {
  if (block != nullptr) heapNow -= malloc_usable_size(block);
}

constexpr std::size_t nameLength = 200;

// The name of folder `level`: its number, then filled up to the length.
std::string levelName(int level) {
  std::string name = "level-" + std::to_string(level) + "-";
  name.resize(nameLength, 'x');
  return name;
}

void removeDeepTree(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  auto files = machine.fileSystem();
  for (auto _ : state) {
    state.PauseTiming();
    std::string deepest = "C:\\bench\\tree";
    for (int level = 0; level < depth; ++level) deepest += "\\" + levelName(level);
    // One call creates every folder above the file.
    if (!files.writeFile(deepest + "\\bottom.txt", "at the bottom")) {
      state.SkipWithError("the tree could not be planted");
      return;
    }
    deepest.clear();
    deepest.shrink_to_fit();
    auto root = platform::openVolumeRoot("C:");
    auto opened = platform::openChild(*root, "bench");
    auto bench = platform::asFolder(std::move(*opened));
    auto tree = platform::openForRemoval(*bench, "tree");
    if (!tree) {
      state.SkipWithError("the tree could not be opened");
      return;
    }
    const std::size_t before = heapNow.load();
    heapPeak = before;
    state.ResumeTiming();
    const auto error = program::removeOpened(std::move(*tree), "C:\\bench\\tree");
    state.PauseTiming();
    const std::size_t peak = heapPeak.load() - before;
    if (error.failed() || files.exists("C:\\bench\\tree")) {
      state.SkipWithError("the tree was not removed");
      return;
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_bytes_per_level"] = static_cast<double>(peak) / depth;
    state.ResumeTiming();
  }
}
BENCHMARK(removeDeepTree)
    ->ArgName("depth")
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// Every allocation of the program passes here, so that the removal's peak can be read. (The
// compiler takes the free in a replaced delete for a mismatch with new.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  countAllocation(block);
  return block;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept {
  countRelease(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
#pragma GCC diagnostic pop

BENCHMARK_MAIN();
