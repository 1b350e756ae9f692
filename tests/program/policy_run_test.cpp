// Whole runs on the standard machine with the product, where the policy restore and the file pass
// are the program's own: one run per outcome of the restore, each compared with the same run on a
// machine without a policy folder, so that the policy makes exactly its own difference.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "platform/sim/security_editor.h"
#include "platform/sim/sid_text.h"
#include "support/standard/standard_machine.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/policy_restore_windows.h"
#include "program/remove_files_windows.h"
#include "program/run_windows.h"
#include "scripted_stages.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* workerImage = "C:\\Users\\u1\\Downloads\\worker.exe";
constexpr const char* policyFolder = "C:\\ProgramData\\Velmorant\\update-policy";
constexpr const char* auKey = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";
constexpr const char* neverSet =
    R"({"Version":1,"Values":{"NoAutoUpdate":{"Exists":false},"AUOptions":{"Exists":false}}})";

enum class Seed { none, managed, managedUsersMayWrite };

struct Ran {
  std::uint32_t exitCode = 99;
  std::string output;
  std::vector<std::string> lines;
};

Ran runOn(Seed seed) {
  testing_support::ScriptedStages scripted;
  program::Stages stages = scripted.stages();
  stages.discover = program::discover;
  stages.plan = program::plan;
  stages.restorePolicy = [](const std::string& programData) {
    return program::restorePolicy(programData);
  };
  stages.removeFiles = program::removeFiles;
  const program::Timings timings{.scriptDeadline = 1s, .removalPause = 1ms};

  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  standard::setUpStandardMachine(machine);
  standard::installProduct(machine);
  standard::addBystanders(machine);
  if (seed != Seed::none) {
    auto files = machine.fileSystem();
    EXPECT_TRUE(
        files.writeFile(std::string(policyFolder) + "\\" + program::policyBackupName, neverSet));
    EXPECT_TRUE(files.writeFile(std::string(policyFolder) + "\\" + program::policyStateName,
                                R"({"Version":1,"Mode":"disabled"})"));
    EXPECT_TRUE(machine.registry().setDword(auKey, "NoAutoUpdate", 1));
  }
  if (seed == Seed::managedUsersMayWrite) {
    EXPECT_TRUE(sim::setSecurity(
        policyFolder,
        sim::descriptor(
            sim::administratorsSid,
            {sim::accessEntry(platform::aceAccessAllowed, 0, 0x001F01FF, sim::localSystemSid),
             sim::accessEntry(platform::aceAccessAllowed, 0, 0x001301BF, sim::usersSid)})));
  }
  machine.registerProgram(
      workerImage, [&](const std::vector<std::string>&) { return program::run(stages, timings); });
  Ran ran;
  auto info =
      machine.run({.imagePath = workerImage, .token = {.elevated = true}, .console = false});
  EXPECT_TRUE(info) << info.error().text();
  if (!info) return ran;
  ran.exitCode = *info->exitCode;
  ran.output = info->standardOutput();
  ran.lines = machine.snapshot().lines();
  return ran;
}

bool aboutPolicy(const std::string& line) {
  return line.find("update-policy") != std::string::npos ||
         line.find("WindowsUpdate") != std::string::npos;
}

std::vector<std::string> policyLines(const Ran& ran) {
  std::vector<std::string> lines;
  std::copy_if(ran.lines.begin(), ran.lines.end(), std::back_inserter(lines), aboutPolicy);
  return lines;
}

std::vector<std::string> otherLines(const Ran& ran) {
  std::vector<std::string> lines;
  std::copy_if(ran.lines.begin(), ran.lines.end(), std::back_inserter(lines),
               [](const std::string& line) { return !aboutPolicy(line); });
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool anyLineHas(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(PolicyRun, EachOutcomeChangesOnlyWhatIsItsOwn) {
  const Ran baseline = runOn(Seed::none);
  EXPECT_EQ(baseline.exitCode, 0u) << baseline.output;
  EXPECT_TRUE(policyLines(baseline).empty());

  const Ran deleted = runOn(Seed::managed);
  EXPECT_EQ(deleted.exitCode, 0u) << deleted.output;
  EXPECT_EQ(deleted.output, baseline.output);
  EXPECT_EQ(otherLines(deleted), otherLines(baseline));
  // The value is gone and the folder went with the product's shared data; the key stays.
  EXPECT_FALSE(anyLineHas(policyLines(deleted), "NoAutoUpdate"));
  EXPECT_FALSE(anyLineHas(policyLines(deleted), "update-policy"));

  const Ran refused = runOn(Seed::managedUsersMayWrite);
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_NE(
      refused.output.find("\nWindows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: "
                          "Richtliniensicherung ist durch andere Konten veränderbar: " +
                          std::string(policyFolder) + "\n"),
      std::string::npos)
      << refused.output;
  const auto kept = policyLines(refused);
  EXPECT_TRUE(anyLineHas(kept, "NoAutoUpdate"));
  EXPECT_TRUE(anyLineHas(kept, program::policyBackupName));
  EXPECT_TRUE(anyLineHas(kept, program::policyStateName));
  // Everything else went exactly as without a policy folder, except that the data folder that
  // holds the kept policy folder stays.
  std::vector<std::string> others = otherLines(refused);
  std::vector<std::string> expected = otherLines(baseline);
  std::vector<std::string> extra;
  std::set_difference(others.begin(), others.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::vector<std::string> missing;
  std::set_difference(expected.begin(), expected.end(), others.begin(), others.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(missing.empty()) << missing.front();
  ASSERT_EQ(extra.size(), 1u);
  EXPECT_TRUE(extra.front().starts_with("folder C:\\ProgramData\\Velmorant ")) << extra.front();
}

}  // namespace
