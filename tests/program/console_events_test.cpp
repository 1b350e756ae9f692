// The console of the user's window during a whole run: no child of the run shares it, so nothing
// the cleanup script sets there stays behind; and Ctrl+C, Ctrl+Break or closing the window while
// the worker is inside its removal never stops the removal half way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/constants.h"
#include "platform/sim/power_shell_program.h"
#include "platform/sim/service_control_program.h"
#include "whole_run_fixture.h"

namespace {

using ::testing::IsEmpty;

bool isWorker(const sim::ProcessInfo& process) {
  return process.commandLine.ends_with(" --worker");
}

// The copy that Windows started elevated, in a console window of its own.
std::optional<sim::ProcessInfo> elevatedLauncher(const sim::Machine& machine) {
  for (const auto& process : machine.processes()) {
    if (process.imagePath == whole_run::programImage && process.token.elevated &&
        !isWorker(process)) {
      return process;
    }
  }
  return std::nullopt;
}

std::optional<sim::ProcessInfo> worker(const sim::Machine& machine) {
  for (const auto& process : machine.processes()) {
    if (isWorker(process)) return process;
  }
  return std::nullopt;
}

TEST(ConsoleOfTheUser, NoChildOfTheRunSharesItAndItsCodePagesStay) {
  whole_run::WholeRun run;
  const auto outcome = run.start();
  ASSERT_EQ(outcome.exitCode, 0u) << outcome.console;
  const auto launcher = elevatedLauncher(run.machine());
  ASSERT_TRUE(launcher);
  const auto window = run.machine().console(launcher->consoleId);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->window);
  EXPECT_EQ(window->inputCodePage, 850u);
  EXPECT_EQ(window->outputCodePage, 850u);

  int children = 0;
  bool powerShellRan = false;
  for (const auto& process : run.machine().processes()) {
    if (process.parentId == 0 || process.id == launcher->id) continue;
    if (process.imagePath == whole_run::programImage && !isWorker(process)) continue;
    SCOPED_TRACE(process.commandLine);
    ++children;
    EXPECT_NE(process.creationFlags & platform::createNoWindow, 0u);
    EXPECT_NE(process.consoleId, launcher->consoleId);
    const auto own = run.machine().console(process.consoleId);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->window);
    if (process.imagePath == sim::powerShellProgram) {
      powerShellRan = true;
      // What the script set stayed in its own console.
      EXPECT_EQ(own->outputCodePage, 65001u);
    }
  }
  EXPECT_GE(children, 3);  // the worker, sc.exe and Windows PowerShell at least
  EXPECT_TRUE(powerShellRan);
}

struct EventCase {
  const char* name;
  std::uint32_t event;
};

class ConsoleEventDuringTheRemoval : public testing::TestWithParam<EventCase> {};

// The user acts in the launcher's window while the worker starts the cleanup script, between the
// service stage and the registry and file stages.
TEST_P(ConsoleEventDuringTheRemoval, LeavesNoRemovalHalfDone) {
  whole_run::WholeRun run;
  sim::Machine& machine = run.machine();
  bool delivered = false;
  machine.at(
      "CreateProcessW",
      [&] {
        const auto launcher = elevatedLauncher(machine);
        ASSERT_TRUE(launcher);
        machine.deliverConsoleEvent(launcher->consoleId, GetParam().event);
        delivered = true;
      },
      sim::When::once(), std::string(sim::powerShellProgram));
  const auto outcome = run.start();
  run.expectSettled();
  ASSERT_TRUE(delivered);

  const auto theWorker = worker(machine);
  ASSERT_TRUE(theWorker);
  EXPECT_EQ(theWorker->exitCode, 0u);
  EXPECT_FALSE(theWorker->terminated);
  EXPECT_THAT(run.leftToRemove(outcome.changes), IsEmpty());
  EXPECT_THAT(run.outsideThePlan(outcome.changes), IsEmpty());
  for (const auto& process : machine.processes()) {
    if (process.parentId == theWorker->id) {
      EXPECT_FALSE(process.terminated) << process.commandLine;
    }
  }

  if (GetParam().event == platform::ctrlCloseEvent) {
    // The system ends the launcher with its window; the worker's lines went into a broken pipe.
    EXPECT_EQ(outcome.exitCode, platform::statusControlCExit);
    EXPECT_EQ(outcome.boxes.size(), 1u);  // the confirmation only
  } else {
    EXPECT_EQ(outcome.exitCode, 0u) << outcome.console;
    ASSERT_FALSE(outcome.boxes.empty());
    EXPECT_EQ(outcome.boxes.back().flags & 0xFF, 0x40u);
    EXPECT_THAT(outcome.console, testing::HasSubstr("Komponenten sind entfernt."));
  }
}

INSTANTIATE_TEST_SUITE_P(Events, ConsoleEventDuringTheRemoval,
                         testing::Values(EventCase{"CtrlC", platform::ctrlCEvent},
                                         EventCase{"CtrlBreak", platform::ctrlBreakEvent},
                                         EventCase{"WindowClosed", platform::ctrlCloseEvent}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
