// The bounded cleanup run: Windows PowerShell of the system directory with the script as its
// encoded command, exactly four environment variables, the images as ASCII-only JSON on standard
// input, and its three outcomes (time limit, success, failure with the script's output).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/context.h"
#include "base/error.h"
#include "platform/constants.h"
#include "platform/sim/machine.h"
#include "platform/sim/power_shell_program.h"
#include "support/standard/standard_machine.h"
#include "program/cleanup_script_windows.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/stages.h"
#include "nothing_left_open.h"
#include "planned_layout.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* velmorantExe = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* monitorExe = "C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe";

program::Layout planned(std::vector<std::string> images = {velmorantExe, monitorExe}) {
  program::Layout layout;
  layout.programRoots = {"C:\\Program Files"};
  layout.programData = "C:\\ProgramData";
  layout.systemDir = "C:\\Windows\\System32";
  layout.images = std::move(images);
  return layout;
}

struct Outcome {
  base::Error error;
  std::vector<sim::PowerShellCall> calls;
  std::vector<sim::ProcessInfo> processes;
};

Outcome runBounded(sim::PowerShellAnswer answer, const program::Layout& layout,
                   std::chrono::nanoseconds deadline = 28s,
                   std::function<void(base::Context&)> prepare = {}) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  sim::ScriptedPowerShell powerShell(std::move(answer));
  machine.registerProgram(sim::powerShellProgram, powerShell.program());
  base::Context context(deadline);
  if (prepare) prepare(context);
  Outcome outcome;
  outcome.error = program::bounded(context, program::cleanupScript(),
                                   program::scriptInput(layout.images), layout);
  outcome.calls = powerShell.calls();
  outcome.processes = machine.processes();
  return outcome;
}

TEST(Bounded, RunsSystemPowerShellWithTheEncodedScriptAndItsOwnEnvironment) {
  const auto outcome = runBounded({}, planned());
  ASSERT_FALSE(outcome.error.failed()) << outcome.error.text();
  ASSERT_EQ(outcome.processes.size(), 2u);
  const sim::ProcessInfo& child = outcome.processes.back();
  EXPECT_EQ(child.imagePath, sim::powerShellProgram);
  EXPECT_EQ(child.workingDirectory, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0");
  EXPECT_TRUE(child.hiddenWindow);
  EXPECT_EQ(child.creationFlags, platform::createNoWindow);
  auto arguments = base::splitCommandLine(child.commandLine);
  ASSERT_TRUE(arguments);
  ASSERT_EQ(arguments->size(), 6u);
  EXPECT_EQ((*arguments)[0], sim::powerShellProgram);
  EXPECT_THAT(std::vector<std::string>(arguments->begin() + 1, arguments->begin() + 5),
              ElementsAre("-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand"));
  // Sorted by name, letter case ignored, and nothing inherited.
  ASSERT_TRUE(child.environment);
  EXPECT_THAT(*child.environment,
              ElementsAre("PATH=C:\\Windows\\System32;C:\\Windows",
                          "PSModulePath=C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\Modules",
                          "SystemRoot=C:\\Windows", "WINDIR=C:\\Windows"));

  ASSERT_EQ(outcome.calls.size(), 1u);
  EXPECT_EQ(outcome.calls[0].script, std::string(program::cleanupScript()));
  EXPECT_EQ(outcome.calls[0].input, R"({"images":["C:\\Program Files\\Velmorant\\Velmorant.exe",)"
                                    R"("C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe"]})");
}

TEST(Bounded, FollowsTheSystemDirectoryOfTheLayout) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  base::Context context;
  auto options = program::powerShellCommand(context, "x", "D:\\WINNT\\system32");
  ASSERT_TRUE(options);
  EXPECT_EQ(options->program, "D:\\WINNT\\system32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_THAT(*options->environment,
              ElementsAre("PATH=D:\\WINNT\\system32;D:\\WINNT",
                          "PSModulePath=D:\\WINNT\\system32\\WindowsPowerShell\\v1.0\\Modules",
                          "SystemRoot=D:\\WINNT", "WINDIR=D:\\WINNT"));
  EXPECT_EQ(options->context, &context);
  EXPECT_EQ(options->waitDelay, 1s);
}

TEST(Bounded, TheCommandLineFitsTheWindowsLimit) {
  base::Context context;
  auto options =
      program::powerShellCommand(context, program::cleanupScript(), "C:\\Windows\\System32");
  ASSERT_TRUE(options);
  auto commandLine = base::composeCommandLine(options->program, options->arguments);
  ASSERT_TRUE(commandLine);
  EXPECT_LT(commandLine->size(), 32767u);
}

TEST(Bounded, InputIsAsciiJsonWithNullForNoImages) {
  EXPECT_EQ(program::asciiJson(program::scriptInput({})).value(), R"({"images":null})");
  const std::string profile = "C:\\Users\\J\xC3\xBCrgen\\AppData\\Local\\Velmorant\\v.exe";
  EXPECT_EQ(program::asciiJson(program::scriptInput({profile})).value(),
            R"({"images":["C:\\Users\\J\u00fcrgen\\AppData\\Local\\Velmorant\\v.exe"]})");
  // A character outside the BMP becomes a surrogate pair.
  EXPECT_EQ(program::asciiJson(program::scriptInput({"\xF0\x9F\x98\x80"})).value(),
            R"({"images":["\ud83d\ude00"]})");
}

TEST(Bounded, EncodesTheScriptAsUtf16LittleEndianBase64) {
  EXPECT_EQ(program::encodedCommand("exit 1").value(), "ZQB4AGkAdAAgADEA");
  // "ü" is U+00FC, one unit; "€" U+20AC.
  EXPECT_EQ(program::encodedCommand("\xC3\xBC\xE2\x82\xAC").value(), "/ACsIA==");
  EXPECT_FALSE(program::encodedCommand("bad \xFF"));
}

TEST(Bounded, OutcomesOfTheScript) {
  const std::string issues =
      "Aufgabenplanung: Aufgabe noch registriert: Velmorant-Agent-Update\r\n"
      "Firewall: Eine zugeh\xC3\xB6rige Programmregel ist noch vorhanden\r\n";
  struct Case {
    const char* name;
    sim::PowerShellAnswer answer;
    const char* expected;  // nullptr: no error
  };
  const std::vector<Case> cases = {
      {"success", {}, nullptr},
      {"success with output", {.standardOutput = "noise\r\n", .standardError = "more"}, nullptr},
      {"issues",
       {.standardError = issues, .exitCode = 1},
       "Aufgabenplanung/Firewall: Aufgabenplanung: Aufgabe noch registriert: "
       "Velmorant-Agent-Update\r\nFirewall: Eine zugeh\xC3\xB6rige Programmregel ist noch "
       "vorhanden (exit status 1)"},
      {"both streams in write order",
       {.standardOutput = "  out\n", .standardError = "err \n\t", .exitCode = 3},
       "Aufgabenplanung/Firewall: out\nerr (exit status 3)"},
      {"no output", {.exitCode = 1}, "Aufgabenplanung/Firewall:  (exit status 1)"},
      {"input not read", {.readsInput = false, .exitCode = 0}, nullptr},
  };
  for (const auto& c : cases) {
    const auto outcome = runBounded(c.answer, planned());
    if (c.expected == nullptr) {
      EXPECT_FALSE(outcome.error.failed()) << c.name << ": " << outcome.error.text();
    } else {
      EXPECT_EQ(outcome.error.text(), c.expected) << c.name;
    }
  }
}

TEST(Bounded, TheTimeLimitWinsWhateverTheScriptDid) {
  struct Case {
    const char* name;
    sim::PowerShellAnswer answer;
  };
  const std::vector<Case> cases = {
      {"hangs", {.hangs = true}},
      {"hangs after writing", {.standardError = "Aufgabenplanung: x", .hangs = true}},
      {"hangs without reading", {.readsInput = false, .hangs = true}},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = runBounded(c.answer, planned(), 200ms);
    EXPECT_EQ(outcome.error.text(), program::scriptTimeLimitText) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.name;
    ASSERT_EQ(outcome.processes.size(), 2u);
    EXPECT_TRUE(outcome.processes.back().terminated) << c.name;
  }
}

TEST(Bounded, AScriptThatEndsJustAsTheContextEndsIsStillTheTimeLimit) {
  base::Context* context = nullptr;
  sim::PowerShellAnswer answer{.standardOutput = "done", .exitCode = 0};
  answer.beforeExit = [&] { context->cancel(); };
  const auto outcome =
      runBounded(std::move(answer), planned(), 28s, [&](base::Context& c) { context = &c; });
  EXPECT_EQ(outcome.error.text(), program::scriptTimeLimitText);
}

TEST(Bounded, AProgramThatCannotStartGivesEmptyOutputAndTheStartError) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  base::Context context(28s);
  const auto layout = planned();
  const auto error = program::bounded(context, program::cleanupScript(),
                                      program::scriptInput(layout.images), layout);
  EXPECT_THAT(error.text(), ::testing::StartsWith("Aufgabenplanung/Firewall:  ("));
  EXPECT_TRUE(base::hasWindowsCode(error, 2));
}

TEST(Bounded, AContextDoneBeforeTheStartIsTheTimeLimit) {
  const auto outcome = runBounded({}, planned(), 28s, [](base::Context& c) { c.cancel(); });
  EXPECT_EQ(outcome.error.text(), program::scriptTimeLimitText);
  EXPECT_TRUE(outcome.calls.empty());
}

TEST(Bounded, PathsReachTheScriptOnlyAsData) {
  const std::vector<std::string> images = {
      "C:\\Program Files\\Velmorant\\\"quoted\" $env:x `whoami` 'a';b.exe",
      "C:\\Users\\J\xC3\xBCrgen\\$(Remove-Item C:\\ -Recurse).exe",
      "C:\\" + std::string(32000, 'a') + ".exe",
  };
  const auto outcome = runBounded({}, planned(images));
  ASSERT_FALSE(outcome.error.failed()) << outcome.error.text();
  ASSERT_EQ(outcome.calls.size(), 1u);
  EXPECT_EQ(outcome.calls[0].script, std::string(program::cleanupScript()));
  const auto input = nlohmann::json::parse(outcome.calls[0].input);
  EXPECT_EQ(input["images"].get<std::vector<std::string>>(), images);
  for (const char c : outcome.calls[0].input) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(Bounded, InvalidUtf8InAPathIsTheStagesErrorAndStartsNothing) {
  const auto outcome = runBounded({}, planned({"C:\\bad\xFF.exe"}));
  EXPECT_THAT(outcome.error.text(), HasSubstr("kein gültiges JSON"));
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_EQ(outcome.processes.size(), 1u);
}

// The stage as the run binds it, on a PC with the product installed: PowerShell receives exactly
// the planned images and the stage itself changes nothing on the machine.
TEST(Bounded, TheBoundStageHandsThePlannedImagesToPowerShell) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  NothingLeftOpen nothingLeftOpen{machine};
  standard::setUpStandardMachine(machine);
  standard::installProduct(machine);
  standard::addBystanders(machine);
  sim::ScriptedPowerShell powerShell({});
  machine.registerProgram(sim::powerShellProgram, powerShell.program());
  auto layout = testing_support::discoverLayout();
  ASSERT_TRUE(layout) << layout.error().text();
  ASSERT_FALSE(testing_support::planInto(*layout).failed());
  ASSERT_FALSE(layout->images.empty());
  const auto before = machine.snapshot();

  base::Context deadline(28s);
  const auto error = program::Stages{}.bounded(deadline, *layout);

  EXPECT_FALSE(error.failed()) << error.text();
  ASSERT_EQ(powerShell.calls().size(), 1u);
  const auto input = nlohmann::json::parse(powerShell.calls()[0].input);
  EXPECT_EQ(input["images"].get<std::vector<std::string>>(), layout->images);
  EXPECT_EQ(powerShell.calls()[0].script, std::string(program::cleanupScript()));
  const auto changes = sim::diff(before, machine.snapshot());
  EXPECT_TRUE(changes.empty()) << changes.text();
}

}  // namespace
