// The whole-run fixture itself: its fault-free run is the plan every other whole run is held to,
// so it must remove the product completely, end with 0 and leave every bystander alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "whole_run_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

bool anyStartsWith(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.starts_with(prefix); });
}

TEST(WholeRun, TheFaultFreeRunRemovesTheProductAndNothingElse) {
  whole_run::WholeRun run;
  const auto outcome = run.start();
  run.expectSettled();
  EXPECT_EQ(outcome.exitCode, 0u) << outcome.console;
  EXPECT_THAT(outcome.console,
              HasSubstr("Die geprüften lokalen Ostrel-Komponenten sind entfernt."));
  ASSERT_FALSE(outcome.boxes.empty());
  EXPECT_THAT(outcome.boxes.back().text, HasSubstr("Programm- und Profildaten sind entfernt"));
  EXPECT_EQ(outcome.receipts, 1u);
  EXPECT_THAT(run.outsideThePlan(outcome.changes), IsEmpty());
  EXPECT_THAT(outcome.changes.added, IsEmpty());

  // Every kind of product item goes.
  const auto& removed = outcome.changes.removed;
  for (const char* prefix : {
           "folder C:\\Program Files\\Velmorant ",
           "junction C:\\Program Files\\Velmorant\\Daten ",
           "folder C:\\ProgramData\\Velmorant ",
           "folder C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid ",
           "symlink C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev\\alt.json ",
           "key HKLM\\SOFTWARE\\Classes\\ostrelremote",
           "value C:\\Users\\u2\\NTUSER.DAT\\Software\\Microsoft\\Windows\\CurrentVersion\\Run "
           "[VelmorantRemoteStatus]",
           "value HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU [NoAutoUpdate]",
           "service Velmorant ",
           "service VelmorantMonitor ",
           "process C:\\Program Files\\Velmorant\\Velmorant.exe ",
           "process C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\",
       }) {
    EXPECT_TRUE(anyStartsWith(removed, prefix)) << prefix;
  }
  // Lookalikes, links' targets and other programs stay.
  for (const char* prefix : {
           "file C:\\Kanarienvogel\\",
           "service VelmorantUpdateHelper ",
           "process C:\\Program Files\\Kelvara Office\\kelvara.exe ",
           "value HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run "
           "[VelmorantRemoteStatusAlt]",
           "key HKLM\\SOFTWARE\\Velmorant Tools",
           "key HKLM\\SOFTWARE\\Classes\\ostrelremote-alt",
           "file C:\\Users\\u1\\Documents\\",
           "file C:\\Users\\u1\\AppData\\Local\\Velmorant\\cache.dat",
       }) {
    EXPECT_FALSE(anyStartsWith(removed, prefix)) << prefix;
  }

  // Run again, there is nothing left to do and nothing to confirm.
  const auto again = run.start();
  run.expectSettled();
  EXPECT_EQ(again.exitCode, 0u) << again.console;
  EXPECT_EQ(again.changes.removed, outcome.changes.removed);
  EXPECT_THAT(again.changes.added, IsEmpty());
  EXPECT_EQ(again.receipts, 0u);
}

TEST(WholeRun, ChangesBeyondThePlanAndLeftoversAreNamed) {
  whole_run::WholeRun run;
  run.machine().fileSystem().writeFile("C:\\Kanarienvogel\\Tagebuch.txt", "overwritten");
  run.machine().fail("RegDeleteValueW", 5, sim::When::always(),
                     "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\"
                     "VelmorantRemoteStatus");
  const auto outcome = run.start();
  run.expectSettled();
  EXPECT_NE(outcome.exitCode, 0u);
  const auto outside = run.outsideThePlan(outcome.changes);
  EXPECT_THAT(outside, Contains("changed: C:\\Kanarienvogel\\Tagebuch.txt"));
  EXPECT_TRUE(anyStartsWith(outside, "+ file C:\\Kanarienvogel\\Tagebuch.txt "));
  EXPECT_TRUE(anyStartsWith(outside, "- file C:\\Kanarienvogel\\Tagebuch.txt "));
  EXPECT_TRUE(anyStartsWith(run.leftToRemove(outcome.changes), "value "));
  EXPECT_THAT(run.leftToRemove(whole_run::WholeRun::reference().changes), IsEmpty());

  run.machine().clearFaults();
  const auto again = run.start();
  EXPECT_EQ(again.exitCode, 0u) << again.console;
  EXPECT_THAT(run.leftToRemove(again.changes), IsEmpty());
  EXPECT_THAT(again.console, Not(HasSubstr("VelmorantRemoteStatus")));
}

// Without POSIX delete semantics (Windows 7, Windows 10 before 1607) a folder goes only once no
// handle is open on anything in it: the run still removes exactly what it removes on the newest.
TEST(WholeRun, WithoutPosixDeletionTheRunRemovesWhatTheNewestRemoves) {
  whole_run::WholeRun run;
  run.machine().fileSystem().setDeletionSemantics(sim::DeletionSemantics::legacy);
  const auto outcome = run.start();
  run.expectSettled();
  EXPECT_EQ(outcome.exitCode, 0u) << outcome.console;
  EXPECT_EQ(outcome.changes.removed, whole_run::WholeRun::reference().changes.removed);
  EXPECT_THAT(run.outsideThePlan(outcome.changes), IsEmpty());
  EXPECT_THAT(run.leftToRemove(outcome.changes), IsEmpty());
}

// A deployment tool's run: the same removal as the user's, without a box, with the closing line,
// and with the log as its only addition.
TEST(WholeRun, TheUnattendedRunRemovesWhatTheUsersRunRemovesAndLogsIt) {
  whole_run::WholeRun run(whole_run::Mode::unattended);
  const auto outcome = run.start();
  run.expectSettled();
  EXPECT_EQ(outcome.exitCode, 0u) << outcome.console;
  EXPECT_THAT(outcome.boxes, IsEmpty());
  EXPECT_EQ(outcome.console,
            outcome.workerOutput + "Ergebnis: Entfernung abgeschlossen (Exitcode 0).\n");
  EXPECT_EQ(outcome.receipts, 1u);
  EXPECT_EQ(outcome.changes.removed, whole_run::WholeRun::reference().changes.removed);
  ASSERT_EQ(outcome.changes.added.size(), 1u);
  EXPECT_TRUE(whole_run::WholeRun::deploymentLogLine(outcome.changes.added[0]))
      << outcome.changes.added[0];
  EXPECT_THAT(run.outsideThePlan(outcome.changes), IsEmpty());
  const auto log =
      run.machine().fileSystem().contents("C:\\Windows\\Logs\\Ostrel-Dizuza-Davev-entfernen.log");
  ASSERT_TRUE(log);
  EXPECT_THAT(*log, HasSubstr(" Die geprüften lokalen Ostrel-Komponenten sind entfernt.\r\n"));

  const auto again = run.start();
  run.expectSettled();
  EXPECT_EQ(again.exitCode, 0u) << again.console;
  EXPECT_EQ(again.receipts, 0u);
  EXPECT_THAT(run.outsideThePlan(again.changes), IsEmpty());
  const auto both =
      run.machine().fileSystem().contents("C:\\Windows\\Logs\\Ostrel-Dizuza-Davev-entfernen.log");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->substr(0, log->size()), *log);
  EXPECT_GT(both->size(), log->size());
}

}  // namespace
