// The unattended mode as a deployment tool runs it (elevated, in session 0, output redirected),
// and the window-station check that keeps the interactive mode from waiting on a box no one sees.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "platform/clock.h"
#include "platform/security.h"
#include "platform/self.h"
#include "platform/sim/machine.h"
#include "platform/sim/sid_text.h"
#include "program/deployment_log_windows.h"
#include "program/files_windows.h"
#include "program/main_windows.h"
#include "nothing_left_open.h"
#include "scripted_stages.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedStages;

// Runs the program's entry point on a simulated machine, unattended and interactively, with
// scripted stages doing the removal steps. A Deployment registers the program under its path;
// start runs it as the launcher, which in turn starts the same program with --worker. Tests
// arrange faults or another worker before that start, because the run has ended when start
// returns. They then compare the exit code, both output streams, the boxes shown, the processes
// left in the machine's list and the deployment log, which has to tell the same story as standard
// output.
constexpr const char* exe = "C:\\Deploy\\Ostrel-Dizuza-Davev-entfernen.exe";
constexpr const char* logPath = "C:\\Windows\\Logs\\Ostrel-Dizuza-Davev-entfernen.log";
constexpr const char* rotatedPath = "C:\\Windows\\Logs\\Ostrel-Dizuza-Davev-entfernen.log.1";
// The launcher's first line on the worker's standard input. An unattended run adds the consent
// line below directly after it, and the refused inputs further down are cut and reordered from
// these two.
const std::string handshake = "ostrel-removal-launcher-handshake-1\n";
const std::string unattendedLine = "ostrel-removal-unattended-consent-1\n";
// Kept apart from the other progress lines because a run stopped by the theft lock ends right
// after it.
const std::string firstLine = "Ostrel Dizuza Davev wird entfernt …\n";
const std::string progress = firstLine +
                             "Ostrel-Dienste und zugehörige Programme werden beendet …\n"
                             "Autostart, Aufgabenplanung und Firewall werden geprüft …\n"
                             "Lokale Richtlinien, Installation und Profildaten werden geprüft …\n";
const std::string success = "Die geprüften lokalen Ostrel-Komponenten sind entfernt.\n";

// The registered program captures this object, so a Deployment must stay where it was built. The
// order of the members matters too: the stages and timings come before the machine and outlive it,
// while the check for open handles comes last and is destroyed first, with the machine still there
// to look at.
struct Deployment {
  Deployment() {
    machine.registerProgram(exe, [this](const std::vector<std::string>& args) {
      // The timings are read when the program runs, so a test can still change them after
      // construction.
      return program::programMain(args, scripted.stages(), timings);
    });
    // Any box at all is a fault here; one that is answered must not hide it.
    machine.setBoxResponder([](const sim::BoxRecord&) { return 6; });
  }

  // As Intune, Configuration Manager or a start-up script starts it: LocalSystem in session 0.
  sim::ProcessInfo start(std::vector<std::string> arguments = {"--unattended"},
                         bool elevated = true, bool visibleStation = false) {
    auto info = machine.run({.imagePath = exe,
                             .arguments = std::move(arguments),
                             .workingDirectory = "C:\\Deploy",
                             .token = {.elevated = elevated},
                             .console = false,
                             .windowStationVisible = visibleStation},
                            20s);
    // A run that fails is recorded as a test failure and yields an empty record, so the caller's
    // checks can go on without touching a missing value.
    EXPECT_TRUE(info) << info.error().text();
    return info ? *info : sim::ProcessInfo{};
  }

  // Registers the path again with a worker that writes the given output and ends with the given
  // code, without reading the handshake or calling a stage. Other arguments still reach the real
  // entry point, so the launcher under test stays the real one. Call it before start.
  void workerWrites(std::string output, int exitCode) {
    machine.registerProgram(exe, [this, output, exitCode](const std::vector<std::string>& args) {
      if (args != std::vector<std::string>{"--worker"}) {
        return program::programMain(args, scripted.stages(), timings);
      }
      (void)platform::writeStandardOutput(output);
      return exitCode;
    });
  }

  // Finds the worker by the end of its command line, also after it has ended. No value means that
  // the launcher never started one.
  std::optional<sim::ProcessInfo> worker() {
    for (const auto& p : machine.processes()) {
      if (p.commandLine.ends_with(" --worker")) return p;
    }
    return std::nullopt;
  }

  std::string log() { return machine.fileSystem().contents(logPath).value_or("(no log)"); }

  ScriptedStages scripted;
  // The worker's limit of 10 s is below the 20 s that start gives the whole run, so the program's
  // own limit is reached first.
  program::Timings timings{
      .workerTimeLimit = 10s, .workerGrace = 200ms, .scriptDeadline = 1s, .removalPause = 1ms};
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
};

// The log's lines without their time stamps, each of which must be UTC in ISO 8601.
std::string logLines(const std::string& log) {
  // getline removes only the line feed, so the pattern demands the carriage return itself: each
  // log line has to end in both. Only the shape of the stamp is checked, not the time it names.
  static const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (.*)\r$)");
  std::istringstream lines(log);
  std::string line;
  std::string text;
  while (std::getline(lines, line)) {
    std::smatch match;
    // The first line that does not fit replaces the whole result, so the failed comparison shows
    // that line.
    if (!std::regex_match(line, match, stamped)) return "unstamped line: " + line;
    // The plain line feed makes the result directly comparable with standard output.
    text += match[1].str() + "\n";
  }
  return text;
}

TEST(UnattendedFlow, EachOutcomeEndsWithItsDeploymentCodeAClosingLineAndNoBox) {
  // The arrange function gets a fresh Deployment before its start. The output is expected twice,
  // on standard output and, without stamps, in the log.
  struct Case {
    const char* name;
    std::function<void(Deployment&)> arrange;
    std::uint32_t exitCode;
    std::string output;
  };
  // Declared ahead of the cases because the theft lock case captures it by reference and repeats
  // it in its expected output.
  const std::string guardText = "Der Ostrel-Diebstahlschutz ist aktiv.";
  const std::vector<Case> cases = {
      {"complete", [](Deployment&) {}, 0,
       progress + success + "Ergebnis: Entfernung abgeschlossen (Exitcode 0).\n"},
      {"restart required", [](Deployment& d) { d.scripted.setPending({"C:\\x.pending"}); }, 3010,
       progress +
           "Verschobene Ostrel-Dateien sind für den nächsten Prüflauf offen. Starten Sie Windows "
           "regulär neu und führen Sie den Entferner zur Kontrolle erneut aus.\n"
           "Ergebnis: Entfernung abgeschlossen, verschobene Dateien werden beim nächsten Neustart "
           "gelöscht (Exitcode 3010).\n"},
      {"receipt open",
       [](Deployment& d) {
         // Only the enrollment data is unreadable here. The local removal still reports success,
         // but the open receipt turns the exit code from 0 into 3.
         d.scripted.setEnrollmentBytes(base::Error::windows(5, "Access is denied."));
       },
       3,
       progress + success +
           "Die separate Empfangsbestätigung der Geräteverwaltung ist offen.\n"
           "Ergebnis: Lokal entfernt, die Geräteverwaltung hat die Entfernung noch nicht "
           "bestätigt (Exitcode 3).\n"},
      {"theft lock",
       [&](Deployment& d) { d.scripted.failAlways("guardState", base::Error::message(guardText)); },
       4,
       firstLine + guardText +
           "\nErgebnis: Diebstahlschutz aktiv, nichts wurde entfernt (Exitcode 4).\n"},
      {"failure",
       [](Deployment& d) {
         // This stage fails after the last progress line, so the whole progress text precedes the
         // error, unlike the theft lock case.
         d.scripted.failAlways("verifyServices", base::Error::message("Dienst bleibt"));
       },
       1, progress + "Dienst bleibt\nErgebnis: Entfernung nicht vollständig (Exitcode 1).\n"},
      // Nobody was asked, so a worker's 2 cannot be a No.
      {"worker says declined", [](Deployment& d) { d.workerWrites("", 2); }, 1,
       "Ergebnis: Entfernung nicht vollständig (Exitcode 1).\n"},
      {"worker cannot start",
       [](Deployment& d) { d.machine.fail("CreateProcessW", 5, sim::When::always(), exe); }, 1,
       std::string("Der Entfernungsvorgang (--worker) konnte nicht gestartet werden: Access is "
                   "denied. (Windows-Fehlercode 5); Programm: ") +
           exe + "\nErgebnis: Entfernung nicht vollständig (Exitcode 1).\n"},
  };
  for (const auto& c : cases) {
    // A new machine for each case keeps faults, processes and log lines from reaching the next
    // one.
    Deployment d;
    c.arrange(d);
    auto launcher = d.start();
    EXPECT_EQ(launcher.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(launcher.standardOutput(), c.output) << c.name;
    EXPECT_EQ(launcher.standardError(), "") << c.name;
    EXPECT_TRUE(d.machine.boxes().empty()) << c.name;
    // The launcher is already elevated, so it has no reason to ask the shell for an elevated copy.
    EXPECT_TRUE(d.machine.shellExecutions().empty()) << c.name;
    EXPECT_EQ(logLines(d.log()), c.output) << c.name;
  }
}

TEST(UnattendedFlow, WorkerLearnsTheModeFromTheSecondHandshakeLine) {
  Deployment d;
  auto launcher = d.start();
  EXPECT_EQ(launcher.exitCode, 0u);
  auto worker = d.worker();
  ASSERT_TRUE(worker);
  // Its argument stays the interactive one's.
  EXPECT_EQ(worker->commandLine, std::string(exe) + " --worker");
  ASSERT_EQ(worker->jobs.size(), 1u);
  // An exact comparison: any further limit on the job would fail here as well.
  EXPECT_EQ(d.machine.job(worker->jobs[0])->limitFlags, 0x2000u);
  // The worker writes progress and success only. The closing line with the exit code is the
  // launcher's, which is why it is absent here.
  EXPECT_EQ(worker->standardOutput(), progress + success);
}

TEST(UnattendedFlow, WorkerRefusesAnUnattendedHandshakeThatNoLauncherWrote) {
  // In turn: the consent without the handshake, the two in the wrong order, the consent without
  // its line feed (35 of its 36 characters), one character too many, the handshake twice, and the
  // consent in capitals. The worker accepts the exact text or nothing.
  const std::string cases[] = {
      unattendedLine,
      unattendedLine + handshake,
      handshake + unattendedLine.substr(0, 35),
      handshake + unattendedLine + "x",
      handshake + handshake,
      handshake + "OSTREL-REMOVAL-UNATTENDED-CONSENT-1\n",
  };
  for (const auto& input : cases) {
    Deployment d;
    // The worker is started directly, so the test and not a launcher supplies its standard input.
    auto worker = d.machine.run({.imagePath = exe,
                                 .arguments = {"--worker"},
                                 .token = {.elevated = true},
                                 .standardInput = input,
                                 .windowStationVisible = false},
                                20s);
    ASSERT_TRUE(worker) << input;
    EXPECT_EQ(worker->exitCode, 1u) << input;
    EXPECT_TRUE(worker->written.empty()) << input;
    EXPECT_TRUE(d.machine.boxes().empty()) << input;
    // The refusal comes before any stage is called, so nothing can have been removed.
    EXPECT_TRUE(d.scripted.calls().empty()) << input;
  }
}

TEST(UnattendedFlow, WithoutAdministratorRightsNothingIsAskedOrStarted) {
  Deployment d;
  // The window station is visible here, which leaves the missing rights as the only ground for
  // refusal.
  auto launcher = d.start({"--unattended"}, false, true);
  EXPECT_EQ(launcher.exitCode, 1u);
  EXPECT_EQ(launcher.standardOutput(), "");
  EXPECT_EQ(launcher.standardError(),
            "Für --unattended sind Administratorrechte nötig (als Administrator oder als "
            "LocalSystem starten); es wurde nichts entfernt.\n");
  EXPECT_TRUE(d.machine.shellExecutions().empty());
  EXPECT_TRUE(d.machine.boxes().empty());
  EXPECT_FALSE(d.worker());
  // Refused runs do not even create the log.
  EXPECT_FALSE(d.machine.fileSystem().exists(logPath));
}

TEST(UnattendedFlow, OtherArgumentsStayRefused) {
  // The argument is case-sensitive and has to stand alone: a repetition, an extra argument, a
  // slash form and a mix with --worker are all turned away.
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"--Unattended"},
                                             {"--unattended", "--unattended"},
                                             {"--unattended", "x"},
                                             {"/unattended"},
                                             {"--worker", "--unattended"}}) {
    Deployment d;
    auto ran = d.start(arguments);
    // Code 2 sets a refused command line apart from missing administrator rights, which end with
    // 1.
    EXPECT_EQ(ran.exitCode, 2u) << arguments[0];
    EXPECT_TRUE(ran.written.empty()) << arguments[0];
    EXPECT_FALSE(d.worker()) << arguments[0];
  }
}

TEST(UnattendedFlow, TheTimeLimitRunsFromTheWorkersStart) {
  Deployment d;
  // Far below the worker's sleep of 30 s, which is itself longer than the 20 s of the whole run.
  // The launcher can therefore finish in time only by ending the worker.
  d.timings.workerTimeLimit = 300ms;
  // A worker that never writes: interactively that is a confirmation left open, which may take as
  // long as the user likes; unattended nothing waits for a person.
  d.machine.registerProgram(exe, [&d](const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--worker"}) {
      platform::sleepFor(30s);
      return 0;
    }
    return program::programMain(args, d.scripted.stages(), d.timings);
  });
  auto launcher = d.start();
  EXPECT_EQ(launcher.exitCode, 1u);
  // The worker wrote nothing, so the closing line stands alone.
  EXPECT_EQ(launcher.standardOutput(),
            "Ergebnis: Zeitlimit erreicht, die Entfernung ist noch offen (Exitcode 1).\n");
  auto worker = d.worker();
  ASSERT_TRUE(worker);
  // Shows that the worker was ended from outside and did not return by itself.
  EXPECT_TRUE(worker->terminated);
}

TEST(WindowStationCheck, InteractiveModeWhereNoOneSeesABoxRefusesBeforeAnyBox) {
  struct Case {
    const char* name;
    bool elevated;
    // The error code with which the window station query fails; without a value the query works
    // and reports what the machine has.
    std::optional<std::uint32_t> queryFails;
    std::string line;
  };
  const std::string invisible =
      "Hier kann niemand die Entfernung bestätigen (keine sichtbare Fensterstation, etwa in "
      "Sitzung 0 oder als Dienst); es wurde nichts entfernt. Verteilwerkzeuge starten das "
      "Programm mit --unattended.\n";
  const Case cases[] = {
      {"session 0, elevated", true, std::nullopt, invisible},
      {"session 0, not elevated", false, std::nullopt, invisible},
      {"query refused", true, 5u,
       "Fensterstation nicht prüfbar: Access is denied. (Windows-Fehlercode 5); es wurde nichts "
       "entfernt. Verteilwerkzeuge starten das Programm mit --unattended.\n"},
  };
  for (const auto& c : cases) {
    Deployment d;
    if (c.queryFails) d.machine.fail("GetUserObjectInformationW", *c.queryFails);
    // An empty argument list selects the interactive mode and is not the default of start. The
    // station is visible just in the case where the query fails, so that refusal can come only
    // from the failed query, and the other two only from the invisible station.
    auto launcher = d.start({}, c.elevated, c.queryFails.has_value());
    EXPECT_EQ(launcher.exitCode, 1u) << c.name;
    EXPECT_EQ(launcher.standardError(), c.line) << c.name;
    EXPECT_EQ(launcher.standardOutput(), "") << c.name;
    EXPECT_TRUE(d.machine.boxes().empty()) << c.name;
    EXPECT_TRUE(d.machine.shellExecutions().empty()) << c.name;
    EXPECT_FALSE(d.worker()) << c.name;
    EXPECT_TRUE(d.scripted.calls().empty()) << c.name;
  }
  // On a visible window station the interactive mode asks as before, and the unattended mode
  // runs wherever it is.
  Deployment visible;
  // The responder answers 6 to both boxes, so the interactive run goes through to code 0.
  EXPECT_EQ(visible.start({}, true, true).exitCode, 0u);
  EXPECT_EQ(visible.machine.boxes().size(), 2u);
  Deployment unattended;
  EXPECT_EQ(unattended.start({"--unattended"}, true, true).exitCode, 0u);
  EXPECT_TRUE(unattended.machine.boxes().empty());
}

TEST(DeploymentLog, RunsAppendToOneLogCreatedForAdministratorsOnly) {
  Deployment d;
  // Both runs use the same machine, so the second one finds the log of the first.
  EXPECT_EQ(d.start().exitCode, 0u);
  EXPECT_EQ(d.start().exitCode, 0u);
  const std::string oneRun =
      progress + success + "Ergebnis: Entfernung abgeschlossen (Exitcode 0).\n";
  EXPECT_EQ(logLines(d.log()), oneRun + oneRun);

  program::FolderWalk walk;
  auto logs = walk.open("C:\\Windows\\Logs");
  ASSERT_TRUE(logs);
  // Reads the security of the log itself, by name within the opened folder.
  auto examined = platform::securityOfChild(**logs, program::deploymentLogName);
  ASSERT_TRUE(examined);
  const auto& security = examined->security;
  ASSERT_TRUE(security.daclPresent);
  std::vector<std::pair<std::string, std::uint32_t>> allowed;
  for (const auto& entry : security.entries) {
    EXPECT_EQ(entry.type, platform::aceAccessAllowed);
    // Flags of zero mean that the entry was set on the file directly and not inherited from the
    // folder.
    EXPECT_EQ(entry.flags, 0u);
    allowed.emplace_back(sim::sidToString(entry.sid), entry.mask);
  }
  // The comparison covers order and number, so an additional entry fails too. The users' mask is a
  // strict part of the other one: each bit of 0x120089 is also in 0x1F01FF.
  const std::vector<std::pair<std::string, std::uint32_t>> wanted = {
      {std::string(sim::administratorsSid), 0x1F01FFu},
      {std::string(sim::localSystemSid), 0x1F01FFu},
      {std::string(sim::usersSid), 0x120089u},
  };
  EXPECT_EQ(allowed, wanted);
}

TEST(DeploymentLog, PastOneMebibyteTheLogBecomesTheSingleOlderCopy) {
  struct Case {
    const char* name;
    std::size_t size;
    bool rotated;
  };
  // The size before the run decides: 1,048,576 bytes are still appended to, 1,048,577 are moved
  // aside.
  const Case cases[] = {
      {"at the limit", 1024 * 1024, false},
      {"one byte past it", 1024 * 1024 + 1, true},
  };
  for (const auto& c : cases) {
    Deployment d;
    auto files = d.machine.fileSystem();
    const std::string old(c.size, 'a');
    ASSERT_TRUE(files.writeFile(logPath, old));
    // An older copy already exists, so the test also shows whether a rotation replaces it.
    ASSERT_TRUE(files.writeFile(rotatedPath, "the copy before"));
    EXPECT_EQ(d.start().exitCode, 0u) << c.name;
    const auto log = d.log();
    const auto older = files.contents(rotatedPath);
    if (c.rotated) {
      // The full log has taken the place of the previous copy, and the new log begins with this
      // run's first line.
      EXPECT_EQ(older, old) << c.name;
      EXPECT_EQ(logLines(log).rfind(firstLine, 0), 0u) << c.name;
    } else {
      EXPECT_EQ(older, "the copy before") << c.name;
      // The old content is compared by prefix and not through logLines, since its filler has no
      // time stamps.
      EXPECT_EQ(log.substr(0, old.size()), old) << c.name;
      EXPECT_GT(log.size(), old.size()) << c.name;
    }
    // Two files in either case: a rotation keeps one older copy and leaves no other file behind.
    EXPECT_EQ(files.list("C:\\Windows\\Logs")->size(), 2u) << c.name;
  }
}

TEST(DeploymentLog, ALogThatCannotBeWrittenChangesNeitherTheRemovalNorItsCode) {
  const std::string refused =
      std::string("Protokoll ") + logPath + " kann nicht geschrieben werden: ";
  // The target of the planted links. Its content has to survive, which shows that neither writing
  // nor rotating went through a link.
  const std::string canary = "C:\\Users\\Benutzer\\Kanarienvogel.txt";
  struct Case {
    const char* name;
    std::function<void(Deployment&)> arrange;
    std::string cause;
    // What is at the log's path afterwards; without a value, what was there before, untouched.
    std::optional<std::string> left;
  };
  const std::vector<Case> cases = {
      {"a link planted at the log's path",
       [&](Deployment& d) {
         // A failed ASSERT inside a lambda leaves only the lambda; the test records the failure
         // and carries on with the case.
         ASSERT_TRUE(d.machine.fileSystem().createSymbolicLink(logPath, canary, false));
       },
       "Ostrel-Dizuza-Davev-entfernen.log ist keine gewöhnliche Datei; eine Verknüpfung wird "
       "nicht verfolgt",
       std::nullopt},
      {"a folder at the log's path",
       [](Deployment& d) { ASSERT_TRUE(d.machine.fileSystem().createFolder(logPath)); },
       "Access is denied. (Windows-Fehlercode 5)", std::nullopt},
      {"the open refused",
       [](Deployment& d) { d.machine.fail("NtCreateFile", 5, sim::When::always(), logPath); },
       "Access is denied. (Windows-Fehlercode 5)", std::nullopt},
      {"a write refused midway",
       [](Deployment& d) { d.machine.fail("WriteFile", 112, sim::When::onCall(3), logPath); },
       "There is not enough space on the disk. (Windows-Fehlercode 112)", logLines(std::string())},
      {"a link at the older copy's path",
       [&](Deployment& d) {
         // One byte past the limit, so the run has to rotate and meets the link at the older
         // copy's path.
         ASSERT_TRUE(d.machine.fileSystem().writeFile(logPath, std::string(1024 * 1024 + 1, 'a')));
         ASSERT_TRUE(d.machine.fileSystem().createSymbolicLink(rotatedPath, canary, false));
       },
       "Ostrel-Dizuza-Davev-entfernen.log.1 ist keine gewöhnliche Datei; eine Verknüpfung wird "
       "nicht verfolgt",
       std::string(1024 * 1024 + 1, 'a')},
  };
  for (const auto& c : cases) {
    Deployment d;
    // Written before the case is arranged, so that a link has an existing file to point to.
    ASSERT_TRUE(d.machine.fileSystem().writeFile(canary, "nur meins"));
    c.arrange(d);
    // Taken after arranging and before the run, so it describes the planted link or folder, or
    // nothing if the path is still free.
    const auto before = d.machine.fileSystem().entry(logPath);
    auto launcher = d.start();
    EXPECT_EQ(launcher.exitCode, 0u) << c.name;
    EXPECT_EQ(launcher.standardOutput(),
              progress + success + "Ergebnis: Entfernung abgeschlossen (Exitcode 0).\n")
        << c.name;
    // The exact text also shows that the failure is reported once, however many lines the log
    // would have received.
    EXPECT_EQ(launcher.standardError(), refused + c.cause + "\n") << c.name;
    EXPECT_EQ(d.machine.fileSystem().contents(canary), "nur meins") << c.name;
    const auto after = d.machine.fileSystem().entry(logPath);
    // Three outcomes: a given content is compared as a prefix, a planted entry must be unchanged,
    // and a path that was free must still be free.
    if (c.left) {
      EXPECT_EQ(d.log().substr(0, c.left->size()), *c.left) << c.name;
    } else if (before) {
      // The link or folder itself stays as it was.
      ASSERT_TRUE(after) << c.name;
      EXPECT_EQ(after->reparseTag, before->reparseTag) << c.name;
      EXPECT_EQ(after->size, before->size) << c.name;
      // The same file index means the entry is still the same object and was not deleted and
      // created anew.
      EXPECT_EQ(after->identity.fileIndex, before->identity.fileIndex) << c.name;
    } else {
      EXPECT_FALSE(after) << c.name;
    }
  }
}

}  // namespace
