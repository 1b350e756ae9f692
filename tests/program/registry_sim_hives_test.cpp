// What the simulated registry adds for the cleanup: registry links, which a deletion by name
// follows as Windows' does, and private hives that another process holds.

#include <gtest/gtest.h>

#include <chrono>

#include "base/error.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;

TEST(SimRegistryLinks, ADeletionByNameFollowsALinkAndTheSnapshotShowsIt) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  auto registry = machine.registry();
  ASSERT_TRUE(registry.setString("HKLM\\SOFTWARE\\Target", "v", "x"));
  ASSERT_TRUE(registry.createLink("HKLM\\SOFTWARE\\Link", "HKLM\\SOFTWARE\\Target"));
  EXPECT_TRUE(registry.isLink("HKLM\\SOFTWARE\\Link"));
  bool shown = false;
  const auto snapshot = machine.snapshot();
  for (const auto& line : snapshot.lines()) {
    shown = shown || line == "link HKLM\\SOFTWARE\\Link";
  }
  EXPECT_TRUE(shown);

  const auto deleted = platform::deleteKey(platform::hkeyLocalMachine, "SOFTWARE\\Link");

  EXPECT_TRUE(deleted.ok()) << deleted.text();
  EXPECT_FALSE(registry.keyExists("HKLM\\SOFTWARE\\Target")) << "the target went, not the link";
  EXPECT_TRUE(registry.isLink("HKLM\\SOFTWARE\\Link"));
  auto dangling =
      platform::openKey(platform::hkeyLocalMachine, "SOFTWARE\\Link", platform::keyRead);
  ASSERT_FALSE(dangling.ok());
  EXPECT_TRUE(base::hasWindowsCode(dangling.error(), platform::errorFileNotFound));
}

TEST(SimPrivateHive, AHiveAnotherProcessHoldsIsRefusedUntilItLetsGo) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  auto registry = machine.registry();
  const std::string hive = "C:\\Users\\p\\NTUSER.DAT";
  ASSERT_TRUE(registry.createHiveFile(hive));
  machine.registerProgram("C:\\Tools\\holder.exe", [&](const auto&) {
    auto key = platform::loadAppKey(hive, platform::keyRead);
    if (!key) return 1;
    platform::sleepFor(60s);
    return 0;
  });
  auto holder = machine.startProcess({.imagePath = "C:\\Tools\\holder.exe"});
  ASSERT_TRUE(holder.ok());
  for (int i = 0; i < 500 && !registry.loadedPrivately(hive); ++i) platform::sleepFor(10ms);
  ASSERT_TRUE(registry.loadedPrivately(hive));

  auto refused = platform::loadAppKey(hive, platform::keyRead);

  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::hasWindowsCode(refused.error(), platform::errorSharingViolation));
  ASSERT_TRUE(machine.terminateProcess(*holder, 1));
  ASSERT_TRUE(machine.waitForExit(*holder, 10s).has_value());
  EXPECT_TRUE(platform::loadAppKey(hive, platform::keyRead).ok());
}

}  // namespace
