#pragma once
// What every whole run with another party's moment must show, shared by the race sweep and the
// soak: one of the program's exit codes, nothing outside the plan beyond the moment's own
// changes, those changes still in place, and a settled machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "race_moments.h"
#include "whole_run_fixture.h"

namespace race_checks {

inline void expectOnlyThePlanChanged(whole_run::WholeRun& run, const whole_run::Outcome& outcome,
                                     const sim::SnapshotDiff& own) {
  using ::testing::IsEmpty;
  const auto& reference = whole_run::WholeRun::reference();
  EXPECT_LE(outcome.exitCode, 5u) << outcome.console;
  EXPECT_THAT(race_moments::withoutOwnChanges(run.outsideThePlan(outcome.changes), own), IsEmpty());
  EXPECT_THAT(race_moments::ownLinesLost(own, reference.changes.removed, run.machine().snapshot()),
              IsEmpty());
  run.expectSettled();
}

}  // namespace race_checks
