// A signed-off profile that has nothing to do with the product and whose NTUSER.DAT is damaged:
// its hive cannot be read, so it proves nothing and keeps nothing. The product goes in full in the
// first run, and every run reports the damaged hive as what it is.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "whole_run_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* profileEntry =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-7-7-7-1077";
constexpr const char* damagedHive = "C:\\Users\\u7\\NTUSER.DAT";

// The lines of the damaged profile, which the test added after seeding.
std::vector<std::string> withoutTheDamagedProfile(std::vector<std::string> outside) {
  std::erase_if(outside, [](const std::string& line) {
    return line.find("S-1-5-21-7-7-7-1077") != std::string::npos ||
           line.find("C:\\Users\\u7") != std::string::npos;
  });
  return outside;
}

TEST(RegistryProofs, ADamagedUnrelatedHiveKeepsNoProductFolderInTwoRunsInARow) {
  whole_run::WholeRun run;
  ASSERT_TRUE(
      run.machine().registry().setExpandString(profileEntry, "ProfileImagePath", "C:\\Users\\u7"));
  ASSERT_TRUE(run.machine().fileSystem().writeFile(damagedHive, "regf, zerkratzt"));
  const std::string damaged = "Registrierung des abgemeldeten Profils u7: ";

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    const auto outcome = run.start();
    run.expectSettled();

    EXPECT_EQ(outcome.exitCode, 1u) << outcome.console;
    EXPECT_THAT(outcome.console, HasSubstr(damaged));
    EXPECT_THAT(outcome.console, Not(HasSubstr("Nachweis")));
    EXPECT_THAT(outcome.console, Not(HasSubstr("abweichendes registriertes Programm")));
    // The damaged hive is the only failure: one line after the progress lines.
    const auto& reference = whole_run::WholeRun::reference().console;
    const auto progress = reference.substr(0, reference.rfind("Die geprüften"));
    ASSERT_TRUE(outcome.console.starts_with(progress)) << outcome.console;
    const std::string failures = outcome.console.substr(progress.size());
    EXPECT_TRUE(failures.starts_with(damaged)) << failures;
    EXPECT_EQ(std::count(failures.begin(), failures.end(), '\n'), 1) << failures;
    EXPECT_THAT(run.leftToRemove(outcome.changes), IsEmpty());
    EXPECT_FALSE(run.machine().fileSystem().entry("C:\\Program Files\\Velmorant\\Velmorant.exe"));
    EXPECT_THAT(withoutTheDamagedProfile(run.outsideThePlan(outcome.changes)), IsEmpty());
    EXPECT_EQ(run.machine().fileSystem().contents(damagedHive), "regf, zerkratzt");
  }
}

}  // namespace
