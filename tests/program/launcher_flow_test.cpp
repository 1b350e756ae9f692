#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/unicode.h"

#include "platform/child.h"
#include "platform/clock.h"
#include "platform/self.h"
#include "platform/sim/machine.h"
#include "program/main_windows.h"
#include "scripted_stages.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedStages;

constexpr const char* exe = "C:\\Users\\Benutzer\\Downloads\\Ostrel-Dizuza-Davev-entfernen.exe";
constexpr const char* helperImage = "C:\\Tools\\sleeper.exe";
constexpr std::uint32_t confirmFlags = 0x10124;
constexpr std::uint32_t warningFlags = 0x10030;
constexpr std::uint32_t informationFlags = 0x10040;

const std::string firstLine = "Ostrel Dizuza Davev wird entfernt …\n";
const std::string successBox =
    "Die geprüften lokalen Ostrel-Dienste, Programm- und Profildaten sind entfernt. Sie können "
    "dieses heruntergeladene Deinstallationsprogramm jetzt löschen.";
const std::string failureBoxStart =
    "Entfernung noch nicht vollständig bestätigt. Schließen Sie offene Fenster und führen Sie das "
    "Programm nach einem regulären Neustart erneut aus.\n\n";

// The program installed on a simulated machine, started by the user, its boxes answered.
struct Flow {
  Flow() : Flow(sim::MachineOptions{}) {}
  explicit Flow(sim::MachineOptions options) : machine(options) {
    machine.registerProgram(exe, [this](const std::vector<std::string>& args) {
      return program::programMain(args, scripted.stages(), timings);
    });
    machine.registerProgram(helperImage, [](const std::vector<std::string>&) {
      platform::sleepFor(30s);
      return 0;
    });
    machine.setBoxResponder(
        [this](const sim::BoxRecord& box) { return (box.flags & 0x4) != 0 ? confirmation : 1; });
  }

  // The user double-clicks the program: not elevated, a console of its own.
  sim::ProcessInfo start(std::vector<std::string> arguments = {}, bool elevated = false,
                         bool console = true, std::string input = "") {
    return startWith({.imagePath = exe,
                      .arguments = std::move(arguments),
                      .token = {.elevated = elevated},
                      .standardInput = std::move(input),
                      .console = console});
  }
  sim::ProcessInfo startWith(sim::ProcessOptions options) {
    auto info = machine.run(std::move(options), 20s);
    EXPECT_TRUE(info) << info.error().text();
    return info ? *info : sim::ProcessInfo{};
  }

  // The worker's program replaced: it writes `output` and ends with `exitCode`.
  void workerWrites(std::string output, int exitCode) {
    machine.registerProgram(exe, [this, output, exitCode](const std::vector<std::string>& args) {
      if (args != std::vector<std::string>{"--worker"}) {
        return program::programMain(args, scripted.stages(), timings);
      }
      (void)platform::writeStandardOutput(output);
      return exitCode;
    });
  }

  // The elevated copy that consent to the elevation prompt started, once it has ended.
  std::optional<sim::ProcessInfo> elevatedCopy() {
    auto calls = machine.shellExecutions();
    if (calls.size() != 1 || !calls[0].startedProcessId) return std::nullopt;
    machine.waitForExit(*calls[0].startedProcessId, 30s);
    return machine.process(*calls[0].startedProcessId);
  }

  std::optional<sim::ProcessInfo> worker() {
    for (const auto& p : machine.processes()) {
      if (p.commandLine.ends_with(" --worker")) return p;
    }
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::uint32_t>> boxes() {
    std::vector<std::pair<std::string, std::uint32_t>> shown;
    for (const auto& box : machine.boxes()) {
      EXPECT_EQ(box.title, "Ostrel Dizuza Davev entfernen");
      shown.emplace_back(box.text, box.flags);
    }
    return shown;
  }

  // Declared before the machine: a terminated worker's thread runs on until the machine ends and
  // may still call the stages.
  ScriptedStages scripted;
  program::Timings timings{
      .workerTimeLimit = 10s, .workerGrace = 200ms, .scriptDeadline = 1s, .removalPause = 1ms};
  std::int32_t confirmation = 6;
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
};

TEST(LauncherFlowTest, UserStartElevatesThenWorkerRemovesAndSuccessIsShown) {
  Flow flow;
  auto user = flow.start();
  EXPECT_EQ(user.exitCode, 0u);
  EXPECT_TRUE(user.written.empty());
  auto calls = flow.machine.shellExecutions();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].verb, "runas");
  EXPECT_EQ(calls[0].file, exe);
  EXPECT_EQ(calls[0].showCommand, 1);

  auto elevated = flow.elevatedCopy();
  ASSERT_TRUE(elevated);
  EXPECT_EQ(elevated->exitCode, 0u);
  EXPECT_EQ(elevated->consoleText(),
            firstLine +
                "Ostrel-Dienste und zugehörige Programme werden beendet …\n"
                "Autostart, Aufgabenplanung und Firewall werden geprüft …\n"
                "Lokale Richtlinien, Installation und Profildaten werden geprüft …\n"
                "Die geprüften lokalen Ostrel-Komponenten sind entfernt.\n");

  auto worker = flow.worker();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->parentId, elevated->id);
  EXPECT_EQ(worker->commandLine, std::string(exe) + " --worker");
  EXPECT_EQ(worker->workingDirectory, "C:\\Users\\Benutzer\\Downloads");
  ASSERT_EQ(worker->jobs.size(), 1u);
  auto job = flow.machine.job(worker->jobs[0]);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->limitFlags, 0x2000u);

  auto boxes = flow.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].second, confirmFlags);
  EXPECT_EQ(boxes[0].first.rfind("Ostrel Dizuza Davev auf diesem PC entfernen?\n\nLaufende", 0),
            0u);
  EXPECT_EQ(boxes[1], std::make_pair(successBox, informationFlags));
}

TEST(LauncherFlowTest, RefusedElevationShowsTheRefusalAndChangesNothing) {
  Flow flow;
  flow.machine.refuseElevation();
  auto user = flow.start();
  EXPECT_EQ(user.exitCode, 1u);
  auto boxes = flow.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_pair(std::string("Windows hat keine Administratorrechte erteilt. "
                                                 "Die Installation bleibt erhalten."),
                                     informationFlags));
  EXPECT_TRUE(flow.scripted.calls().empty());
}

TEST(LauncherFlowTest, CommandLineDispatch) {
  struct Case {
    std::vector<std::string> arguments;
    std::uint32_t exitCode;
    std::string output;
  };
  const Case cases[] = {
      {{"--version"}, 0, "1.0.1\n"}, {{"--Version"}, 2, ""},
      {{"--version", "x"}, 2, ""},   {{"x"}, 2, ""},
      {{"--worker", "x"}, 2, ""},    {{"--WORKER"}, 2, ""},
  };
  for (const auto& c : cases) {
    Flow flow;
    auto ran = flow.start(c.arguments, false, false);
    EXPECT_EQ(ran.exitCode, c.exitCode) << c.arguments[0];
    EXPECT_EQ(ran.transcript(), c.output) << c.arguments[0];
    EXPECT_TRUE(flow.machine.boxes().empty());
    EXPECT_TRUE(flow.machine.shellExecutions().empty());
  }
}

TEST(LauncherFlowTest, VersionNeedsNothingButMissingOwnPathEndsSilently) {
  Flow flow;
  flow.machine.fail("GetModuleFileNameW", 122);
  EXPECT_EQ(flow.start({"--version"}).exitCode, 0u);
  auto launcher = flow.start();
  EXPECT_EQ(launcher.exitCode, 1u);
  EXPECT_TRUE(launcher.written.empty());
  EXPECT_TRUE(flow.machine.boxes().empty());
  EXPECT_TRUE(flow.machine.shellExecutions().empty());
}

TEST(LauncherFlowTest, DecliningEndsWithoutOutcomeBox) {
  for (std::int32_t answer : {7, 2}) {
    Flow flow;
    flow.confirmation = answer;
    auto launcher = flow.start({}, true);
    EXPECT_EQ(launcher.exitCode, 0u) << answer;
    EXPECT_EQ(flow.boxes().size(), 1u) << answer;
    auto worker = flow.worker();
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->exitCode, 2u);
    EXPECT_TRUE(worker->written.empty());
    EXPECT_TRUE(flow.scripted.calls().empty());
  }
}

// A confirmation that could not be shown was answered by no one: nothing is removed, and the exit
// code says so instead of a declined removal's 0.
TEST(LauncherFlowTest, AnUnshowableConfirmationRemovesNothingAndFails) {
  // 0 from Windows; anything that is none of the box's answers, as Wine's -1 without a display
  // (which the simulated desktop keeps for a box left open).
  for (std::int32_t answer : {0, 3}) {
    Flow flow;
    flow.confirmation = answer;
    auto launcher = flow.start({}, true);
    EXPECT_EQ(launcher.exitCode, 1u) << answer;
    auto worker = flow.worker();
    ASSERT_TRUE(worker);
    EXPECT_EQ(worker->exitCode, 1u) << answer;
    std::string output;
    for (const auto& written : worker->written) output += written.bytes;
    EXPECT_NE(output.find("Die Bestätigung konnte nicht angezeigt werden"), std::string::npos)
        << answer;
    EXPECT_TRUE(flow.scripted.calls().empty()) << answer;
  }
}

TEST(LauncherFlowTest, WorkerOutcomesBecomeBoxes) {
  struct Case {
    const char* name;
    std::function<void(ScriptedStages&)> arrange;
    std::uint32_t exitCode;
    std::string box;
    std::uint32_t flags;
  };
  const std::vector<Case> cases = {
      {"guard",
       [](ScriptedStages& s) {
         s.failAlways("guardState",
                      base::Error::message("Der Ostrel-Diebstahlschutz ist aktiv. Geben Sie das "
                                           "Gerät zuerst in der Ostrel-Verwaltung frei."));
       },
       4,
       "Ostrel Dizuza Davev wird entfernt …\nDer Ostrel-Diebstahlschutz ist aktiv. Geben Sie das "
       "Gerät zuerst in der Ostrel-Verwaltung frei.",
       warningFlags},
      {"stage error",
       [](ScriptedStages& s) {
         s.failAlways("verifyServices", base::Error::message("Dienst bleibt"));
       },
       1, "", warningFlags},
      {"quarantine", [](ScriptedStages& s) { s.setPending({"C:\\x.pending"}); }, 5,
       "Es sind noch isolierte Programmdateien vorhanden. Starten Sie Windows regulär neu und "
       "führen Sie das Programm danach zur Kontrolle erneut aus.",
       informationFlags},
      {"unconfirmed",
       [](ScriptedStages& s) {
         s.setEnrollmentBytes(base::Error::windows(5, "Access is denied."));
       },
       3,
       "Die geprüften lokalen Ostrel-Komponenten sind entfernt. Die Geräteverwaltung hat die "
       "Entfernung noch nicht bestätigt.",
       informationFlags},
  };
  for (const auto& c : cases) {
    Flow flow;
    c.arrange(flow.scripted);
    auto launcher = flow.start({}, true);
    EXPECT_EQ(launcher.exitCode, c.exitCode) << c.name;
    auto boxes = flow.boxes();
    ASSERT_EQ(boxes.size(), 2u) << c.name;
    EXPECT_EQ(boxes[1].second, c.flags) << c.name;
    if (c.exitCode == 1) {
      EXPECT_EQ(boxes[1].first, failureBoxStart + launcher.consoleText().substr(
                                                      0, launcher.consoleText().size() - 1))
          << c.name;
      EXPECT_TRUE(boxes[1].first.ends_with("\nDienst bleibt")) << c.name;
    } else {
      EXPECT_EQ(boxes[1].first, c.box) << c.name;
    }
  }
}

TEST(LauncherFlowTest, WorkerStartedByHandEndsWithoutOutput) {
  struct Case {
    const char* name;
    bool elevated;
    std::string input;
  };
  const std::string handshake = "ostrel-removal-launcher-handshake-1\n";
  const Case cases[] = {
      {"not elevated", false, handshake},
      {"no input", true, ""},
      {"without line feed", true, handshake.substr(0, 35)},
      {"extra byte", true, handshake + "x"},
      {"long input", true, handshake + std::string(300, 'x')},
      {"typed text", true, "ja\n"},
  };
  for (const auto& c : cases) {
    Flow flow;
    auto worker = flow.start({"--worker"}, c.elevated, true, c.input);
    EXPECT_EQ(worker.exitCode, 1u) << c.name;
    EXPECT_TRUE(worker.written.empty()) << c.name;
    EXPECT_TRUE(flow.machine.boxes().empty()) << c.name;
  }
  // The genuine line by hand passes on to the confirmation.
  Flow flow;
  flow.confirmation = 7;
  EXPECT_EQ(flow.start({"--worker"}, true, true, handshake).exitCode, 2u);
  EXPECT_EQ(flow.machine.boxes().size(), 1u);
}

TEST(LauncherFlowTest, JobFailureIsReportedAndNothingRuns) {
  Flow flow;
  flow.machine.fail("AssignProcessToJobObject", 5);
  auto launcher = flow.start({}, true);
  EXPECT_EQ(launcher.exitCode, 1u);
  auto worker = flow.worker();
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->standardOutput(),
            firstLine + "Zeitbegrenzung konnte nicht vorbereitet werden: Access is denied.\n");
  EXPECT_TRUE(flow.scripted.calls().empty());
  auto boxes = flow.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].first,
            failureBoxStart +
                "Ostrel Dizuza Davev wird entfernt …\n"
                "Zeitbegrenzung konnte nicht vorbereitet werden: Access is denied.");
}

TEST(LauncherFlowTest, TimeLimitTerminatesWorkerAndItsChildren) {
  std::uint32_t childId = 0;
  Flow flow;
  flow.timings.workerTimeLimit = 300ms;
  // A stage that starts a program and then hangs, as a stuck script would.
  flow.machine.registerProgram(exe, [&flow, &childId](const std::vector<std::string>& args) {
    auto stages = flow.scripted.stages();
    stages.stopClients = [&childId](const program::Layout&) {
      platform::ChildOptions options;
      options.program = helperImage;
      auto child = platform::Child::start(std::move(options));
      if (child) childId = child->processId();
      platform::sleepFor(30s);
      return base::Error();
    };
    return program::programMain(args, stages, flow.timings);
  });
  auto launcher = flow.start({}, true);
  EXPECT_EQ(launcher.exitCode, 1u);
  auto boxes = flow.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].first.rfind("Das Zeitlimit wurde erreicht.", 0), 0u);
  EXPECT_EQ(boxes[1].second, warningFlags);
  auto worker = flow.worker();
  ASSERT_TRUE(worker);
  EXPECT_TRUE(worker->terminated);
  ASSERT_NE(childId, 0u);
  EXPECT_TRUE(flow.machine.waitForExit(childId, 5s));
}

TEST(LauncherFlowTest, NoTimeLimitBeforeTheFirstOutput) {
  Flow flow;
  flow.timings.workerTimeLimit = 50ms;
  flow.machine.setBoxResponder([](const sim::BoxRecord& box) {
    if ((box.flags & 0x4) == 0) return 1;
    std::this_thread::sleep_for(300ms);
    return 6;
  });
  auto launcher = flow.start({}, true);
  EXPECT_EQ(launcher.exitCode, 0u);
  EXPECT_EQ(flow.boxes().back().first, successBox);
}

TEST(LauncherFlowTest, StandardErrorIsRelayedWhereItWasWritten) {
  Flow flow;
  flow.machine.registerProgram(exe, [&flow](const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--worker"}) {
      (void)platform::writeStandardOutput("eins\n");
      (void)platform::writeStandardError("zwei\n");
      (void)platform::writeStandardOutput("drei\n");
      return 1;
    }
    return program::programMain(args, flow.scripted.stages(), flow.timings);
  });
  auto console = flow.start({}, true);
  EXPECT_EQ(console.consoleText(), "eins\nzwei\ndrei\n");
  EXPECT_EQ(flow.boxes().back().first, failureBoxStart + "eins\nzwei\ndrei");

  Flow redirected;
  redirected.machine.registerProgram(exe, [&redirected](const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--worker"}) {
      (void)platform::writeStandardOutput("ä");
      (void)platform::writeStandardError("…\n");
      return 0;
    }
    return program::programMain(args, redirected.scripted.stages(), redirected.timings);
  });
  auto file = redirected.start({}, true, false);
  EXPECT_EQ(file.standardOutput(), "ä…\n");
  EXPECT_TRUE(file.consoleText().empty());
}

TEST(LauncherFlowTest, ConsoleThatRefusesOrStallsChangesNeitherOutcomeNorBox) {
  const std::string guardText =
      "Ostrel Dizuza Davev wird entfernt …\nDer Ostrel-Diebstahlschutz ist aktiv.\n";
  struct Case {
    const char* name;
    bool stalls;
    int workerExit;
    std::string box;
  };
  const Case cases[] = {
      {"refused, success", false, 0, successBox},
      {"refused, guard", false, 4, std::string(base::trimSpace(guardText))},
      {"stalled, failure", true, 1, failureBoxStart + std::string(base::trimSpace(guardText))},
      {"stalled, guard", true, 4, std::string(base::trimSpace(guardText))},
  };
  for (const auto& c : cases) {
    Flow flow;
    flow.workerWrites(guardText, c.workerExit);
    std::promise<void> selectionEnds;
    auto selection = selectionEnds.get_future().share();
    if (c.stalls) {
      // A selection in the console: every write waits until it ends.
      flow.machine.at(
          "WriteConsoleW", [selection] { selection.wait(); }, sim::When::always());
    } else {
      flow.machine.fail("WriteConsoleW", 232);
    }
    auto launcher = flow.start({}, true);
    selectionEnds.set_value();
    EXPECT_EQ(launcher.exitCode, static_cast<std::uint32_t>(c.workerExit)) << c.name;
    auto boxes = flow.boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0].first, c.box) << c.name;
  }
}

TEST(LauncherFlowTest, OutputThatIsNoTextStillReachesTheBox) {
  const std::string output("Zeile\0mit NUL \xff\xfe und \xe2\x80 Rest\n", 29);
  const std::string shown = "Zeile\uFFFDmit NUL \uFFFD\uFFFD und \uFFFD\uFFFD Rest";
  for (int exitCode : {1, 4}) {
    Flow flow;
    flow.workerWrites(output, exitCode);
    auto launcher = flow.start({}, true);
    EXPECT_EQ(launcher.exitCode, static_cast<std::uint32_t>(exitCode));
    auto boxes = flow.boxes();
    ASSERT_EQ(boxes.size(), 1u) << exitCode;
    EXPECT_EQ(boxes[0].first, (exitCode == 1 ? failureBoxStart : "") + shown);
    EXPECT_EQ(boxes[0].second, warningFlags);
  }
}

TEST(LauncherFlowTest, CopyStillNotElevatedAfterTheRequestGivesUp) {
  Flow flow;
  flow.machine.switchOffUserAccountControl();
  auto user = flow.start();
  EXPECT_EQ(user.exitCode, 0u);
  auto copy = flow.elevatedCopy();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->exitCode, 1u);
  EXPECT_FALSE(copy->token.elevated);
  EXPECT_TRUE(flow.machine.waitUntilIdle(5s));
  // One request only: the copy found the mark and asked no more.
  EXPECT_EQ(flow.machine.shellExecutions().size(), 1u);
  auto boxes = flow.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_pair(std::string("Windows hat keine Administratorrechte erteilt. "
                                                 "Die Installation bleibt erhalten."),
                                     informationFlags));
  EXPECT_TRUE(flow.scripted.calls().empty());
  EXPECT_FALSE(flow.worker());
}

TEST(LauncherFlowTest, WorkerLeavesAnOuterJobWhereItMay) {
  constexpr std::uint32_t killOnClose = 0x2000;
  struct Case {
    const char* name;
    bool nestedJobs;
    std::uint32_t outerLimits;
    std::uint32_t exitCode;
    // The worker's jobs: its own kill-on-close job last; with nesting the outer one before it.
    std::size_t workerJobs;
  };
  const Case cases[] = {
      {"Windows 7, breakaway allowed", false, 0x800, 0, 1},
      {"Windows 7, no breakaway", false, 0, 1, 1},
      {"Windows 8, breakaway allowed", true, 0x800, 0, 1},
      {"Windows 8, no breakaway", true, 0, 0, 2},
  };
  for (const auto& c : cases) {
    Flow flow(sim::MachineOptions{.nestedJobs = c.nestedJobs});
    auto launcher = flow.startWith({.imagePath = exe,
                                    .token = {.elevated = true},
                                    .insideJob = true,
                                    .outerJobLimitFlags = c.outerLimits});
    EXPECT_EQ(launcher.exitCode, c.exitCode) << c.name;
    auto worker = flow.worker();
    ASSERT_TRUE(worker) << c.name;
    ASSERT_EQ(worker->jobs.size(), c.workerJobs) << c.name;
    if (c.exitCode == 1) {
      // Without a way out the failure stays the clear one it was.
      EXPECT_EQ(worker->standardOutput(),
                firstLine + "Zeitbegrenzung konnte nicht vorbereitet werden: Access is denied.\n")
          << c.name;
      EXPECT_TRUE(flow.scripted.calls().empty()) << c.name;
      continue;
    }
    EXPECT_NE(worker->jobs.back(), launcher.jobs[0]) << c.name;
    EXPECT_EQ(flow.machine.job(worker->jobs.back())->limitFlags, killOnClose) << c.name;
    if (c.workerJobs == 2) {
      EXPECT_EQ(worker->jobs[0], launcher.jobs[0]) << c.name;
    }
  }
}

}  // namespace
