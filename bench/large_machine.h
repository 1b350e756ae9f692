#pragma once
// A large simulated machine for the whole-run benchmark: the standard machine with the product
// installed into `profiles` profiles (the standard user first, then every second one signed off
// with its hive files on disk), a program folder of many files, and many unrelated processes,
// services and registry keys. Seeded through the editors, so that no platform call is counted.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/machine.h"

namespace bench {

struct LargeMachineShape {
  int profiles = 1;
  int programFiles = 100'000;
  int programFilesPerFolder = 1'000;
  int unrelatedProcesses = 10'000;
  int unrelatedServices = 1'000;
  int unrelatedKeysPerHive = 10'000;
};

// What the run should remove: the yardsticks' counts.
struct ProductItems {
  // Files and links, and folders (each listed once and deleted once).
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  // Registry keys and values that belong to the product.
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
  // Profile folders whose product files must be gone afterwards.
  std::vector<std::string> profileFolders;
};

inline constexpr const char* launcherImage =
    "C:\\Users\\u1\\Downloads\\Ostrel-Dizuza-Davev-entfernen.exe";

ProductItems seedLargeMachine(sim::Machine& machine, const LargeMachineShape& shape);

// Whether the product's files and registrations the seeding planted are gone; the first one left
// otherwise.
std::string firstLeftOver(sim::Machine& machine, const ProductItems& items);

}  // namespace bench
