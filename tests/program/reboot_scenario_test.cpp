// Whole runs on the standard machine with the product whose main program keeps running through
// the first run: that run ends with exit code 5 and one pending file in Program Files registered
// for restart; after the restart the next run ends with 0, and the machine then differs from its
// start exactly as after one run on a machine where nothing was locked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pattern.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_editor.h"
#include "support/standard/standard_machine.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/reboot_windows.h"
#include "program/remove_files_windows.h"
#include "program/run_windows.h"
#include "scripted_stages.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* workerImage = "C:\\Users\\u1\\Downloads\\worker.exe";
constexpr const char* image = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* restartLine =
    "Verschobene Ostrel-Dateien sind für den nächsten Prüflauf offen. Starten Sie Windows "
    "regulär neu und führen Sie den Entferner zur Kontrolle erneut aus.";

struct Ran {
  std::uint32_t exitCode = 99;
  std::string output;
};

class RebootScenario {
 public:
  RebootScenario() {
    standard::setUpStandardMachine(machine_);
    standard::installProduct(machine_);
    standard::addBystanders(machine_);
    stages_ = scripted_.stages();
    stages_.discover = program::discover;
    stages_.plan = program::plan;
    stages_.removeFiles = program::removeFiles;
    stages_.deferLocked = program::deferLocked;
    stages_.remainingPending = program::remainingPending;
    machine_.registerProgram(workerImage, [this](const std::vector<std::string>&) {
      return program::run(stages_, {.scriptDeadline = 1s, .removalPause = 1ms});
    });
  }

  Ran run() {
    auto info =
        machine_.run({.imagePath = workerImage, .token = {.elevated = true}, .console = false});
    EXPECT_TRUE(info) << info.error().text();
    if (!info) return {};
    return {*info->exitCode, info->standardOutput()};
  }

  std::vector<std::string> pendingFiles() {
    std::vector<std::string> found;
    auto names = machine_.fileSystem().list("C:\\Program Files");
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
      if (base::patterns().pendingPattern.matchesWhole(name)) {
        found.push_back("C:\\Program Files\\" + name);
      }
    }
    return found;
  }

  sim::Machine machine_;
  sim::CurrentMachine scope_{machine_};
  NothingLeftOpen nothingLeftOpen_{machine_};
  testing_support::ScriptedStages scripted_;
  program::Stages stages_;
};

TEST(RebootScenario, ALockedProgramWaitsForTheRestartAndTheNextRunFinishes) {
  sim::SnapshotDiff unlocked;
  {
    RebootScenario baseline;
    const auto before = baseline.machine_.snapshot();
    const auto ran = baseline.run();
    EXPECT_EQ(ran.exitCode, 0u) << ran.output;
    unlocked = sim::diff(before, baseline.machine_.snapshot());
    EXPECT_FALSE(unlocked.removed.empty());
  }

  RebootScenario locked;
  const auto before = locked.machine_.snapshot();
  // Running, and out of reach of the worker's process termination.
  const auto process = locked.machine_.processEditor().addIdleProcess(image);

  const auto first = locked.run();

  EXPECT_EQ(first.exitCode, 5u) << first.output;
  EXPECT_THAT(first.output, HasSubstr(std::string(restartLine) + "\n"));
  const auto pending = locked.pendingFiles();
  ASSERT_EQ(pending.size(), 1u);
  // Registered by the quarantine; the pending check finds it in the list and leaves it at that.
  auto files = locked.machine_.fileSystem();
  EXPECT_THAT(files.restartDeletions(), ElementsAre(pending.front()));
  EXPECT_FALSE(files.exists("C:\\Program Files\\Velmorant"));

  ASSERT_TRUE(locked.machine_.terminateProcess(process, 0));
  ASSERT_TRUE(locked.machine_.waitUntilIdle(5s));
  files.restart();
  EXPECT_THAT(locked.pendingFiles(), IsEmpty());

  const auto second = locked.run();

  EXPECT_EQ(second.exitCode, 0u) << second.output;
  EXPECT_THAT(second.output, ::testing::Not(HasSubstr(restartLine)));
  const auto changes = sim::diff(before, locked.machine_.snapshot());
  EXPECT_EQ(changes.removed, unlocked.removed) << changes.text();
  EXPECT_EQ(changes.added, unlocked.added) << changes.text();
}

// Without a restart in between, the next run removes the pending file itself once its program
// has ended, and ends with 0.
TEST(RebootScenario, APendingFileWhoseProgramEndedGoesInTheNextRun) {
  RebootScenario locked;
  const auto process = locked.machine_.processEditor().addIdleProcess(image);
  EXPECT_EQ(locked.run().exitCode, 5u);
  ASSERT_EQ(locked.pendingFiles().size(), 1u);
  ASSERT_TRUE(locked.machine_.terminateProcess(process, 0));

  const auto next = locked.run();

  EXPECT_EQ(next.exitCode, 0u) << next.output;
  EXPECT_THAT(locked.pendingFiles(), IsEmpty());
}

}  // namespace
