#include <gtest/gtest.h>

#include <algorithm>

#include "platform/mutex.h"
#include "platform/sim/machine.h"
#include "program/run_windows.h"
#include "scripted_stages.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ScriptedStages;

constexpr const char* workerImage = "C:\\Users\\Benutzer\\Downloads\\worker.exe";

const std::vector<std::string> cleanCalls = {
    "guardState",     "discover",
    "plan",           "readSmall C:\\ProgramData\\Velmorant\\monitor.json",
    "removeServices", "stopClients",
    "bounded",        "cleanRegistry",
    "stopClients",    "restorePolicy C:\\ProgramData",
    "removeFiles",    "remainingPending",
    "verifyServices", "receipt ",
};

const std::string progressLines =
    "Ostrel-Dienste und zugehörige Programme werden beendet …\n"
    "Autostart, Aufgabenplanung und Firewall werden geprüft …\n"
    "Lokale Richtlinien, Installation und Profildaten werden geprüft …\n";

// One simulated machine with the sequence installed as a worker program.
struct Harness {
  struct Ran {
    std::uint32_t exitCode;
    std::string output;
  };

  Ran runSequence() {
    machine.registerProgram(workerImage, [this](const std::vector<std::string>&) {
      return program::run(scripted.stages(), timings);
    });
    auto info =
        machine.run({.imagePath = workerImage, .token = {.elevated = true}, .console = false});
    EXPECT_TRUE(info) << info.error().text();
    if (!info) return {99, ""};
    return {*info->exitCode, info->standardOutput()};
  }

  // Declared before the machine, whose process threads may call them until it ends.
  ScriptedStages scripted;
  program::Timings timings{.scriptDeadline = 1s, .removalPause = 1ms};
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
};

class RunSequenceTest : public ::testing::Test, protected Harness {};

TEST_F(RunSequenceTest, CleanRunCallsEveryStageInOrderAndEndsWithZero) {
  auto ran = runSequence();
  EXPECT_EQ(ran.exitCode, 0u);
  EXPECT_EQ(ran.output,
            progressLines + "Die geprüften lokalen Ostrel-Komponenten sind entfernt.\n");
  EXPECT_EQ(scripted.calls(), cleanCalls);
  EXPECT_EQ(scripted.keepPolicyArguments(), std::vector<bool>{false});
  // Both handles are gone when run returns.
  EXPECT_EQ(machine.mutexHandles(program::singleRunLockName), 0u);
  EXPECT_EQ(machine.serviceManagerConnections(), 0u);
}

TEST_F(RunSequenceTest, ServiceManagerClosesBeforeTheLock) {
  std::size_t connectionsWhenLockCloses = 99;
  machine.at(
      "CloseHandle",
      [&] {
        if (machine.mutexHandles(program::singleRunLockName) > 0) {
          connectionsWhenLockCloses = machine.serviceManagerConnections();
        }
      },
      sim::When::always());
  ASSERT_EQ(runSequence().exitCode, 0u);
  EXPECT_EQ(connectionsWhenLockCloses, 0u);
}

TEST(RunSequenceTableTest, EarlyStops) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::uint32_t exitCode;
    std::string output;
    std::string lastCall;
  };
  const std::vector<Case> cases = {
      {"guard refuses",
       [](Harness& t) {
         t.scripted.failAlways("guardState",
                               base::Error::message("Der Ostrel-Diebstahlschutz ist aktiv."));
       },
       4, "Der Ostrel-Diebstahlschutz ist aktiv.\n", "guardState"},
      {"lock cannot be created", [](Harness& t) { t.machine.fail("CreateMutexW", 5); }, 1,
       "Access is denied.\n", "guardState"},
      {"discovery fails",
       [](Harness& t) {
         t.scripted.failAlways(
             "discover", base::Error::windows(2, "The system cannot find the file specified."));
       },
       1, "The system cannot find the file specified.\n", "discover"},
      {"service manager unreachable", [](Harness& t) { t.machine.fail("OpenSCManagerW", 5); }, 1,
       "Ostrel-Dienste und zugehörige Programme werden beendet …\nWindows-Dienstverwaltung: Access "
       "is denied.\n",
       "readSmall C:\\ProgramData\\Velmorant\\monitor.json"},
  };
  for (const auto& c : cases) {
    Harness local;
    c.arrange(local);
    auto ran = local.runSequence();
    EXPECT_EQ(ran.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(ran.output, c.output) << c.name;
    auto calls = local.scripted.calls();
    ASSERT_FALSE(calls.empty()) << c.name;
    EXPECT_EQ(calls.back(), c.lastCall) << c.name;
    EXPECT_EQ(local.machine.mutexHandles(program::singleRunLockName), 0u) << c.name;
  }
}

TEST_F(RunSequenceTest, AnotherRemovalHoldingTheLockEndsAtOnce) {
  auto held = platform::createMutex(program::singleRunLockName);
  ASSERT_TRUE(held);
  auto ran = runSequence();
  EXPECT_EQ(ran.exitCode, 1u);
  EXPECT_EQ(ran.output, "Eine Entfernung läuft bereits. Bitte deren Ergebnis abwarten.\n");
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{"guardState"});
}

TEST_F(RunSequenceTest, StageErrorsArePrintedInListOrderAndNoReceiptIsSent) {
  scripted.failCall("plan", 1, base::Error::message("plan"));
  scripted.failCall("removeServices", 1, base::Error::message("services"));
  scripted.failCall("stopClients", 1, base::Error::message("clients 1"));
  scripted.failCall("bounded", 1, base::Error::message("script"));
  scripted.failCall(
      "cleanRegistry", 1,
      base::Error::join({base::Error::message("registry a"), base::Error::message("registry b")}));
  scripted.failCall("stopClients", 2, base::Error::message("clients 2"));
  scripted.failAlways("restorePolicy", base::Error::windows(32, "sharing violation"));
  scripted.failAlways("removeFiles", base::Error::message("files"));
  scripted.failCall("stopClients", 3, base::Error::message("clients 3"));
  scripted.failCall("stopClients", 4, base::Error::message("clients 4"));
  scripted.failAlways("deferLocked", base::Error::message("deferred"));
  scripted.failAlways("remainingPending", base::Error::message("pending"));
  scripted.failAlways("verifyServices", base::Error::message("verify"));
  auto ran = runSequence();
  EXPECT_EQ(ran.exitCode, 1u);
  EXPECT_EQ(ran.output,
            progressLines +
                "plan\nservices\nclients 1\nscript\nregistry a\nregistry b\nclients 2\n"
                "Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: "
                "sharing violation\nclients 3\nclients 4\ndeferred\nfiles\npending\nverify\n");
  EXPECT_EQ(scripted.callCount("receipt"), 0);
  EXPECT_EQ(scripted.callCount("removeFiles"), 4);
  EXPECT_EQ(scripted.keepPolicyArguments(), (std::vector<bool>{true, true, true, true}));
}

// Planning that could not judge a folder keeps it and says so: the removal of everything else
// still runs in full, but the run can never end as a success.
TEST_F(RunSequenceTest, PlanErrorAloneRunsEveryStageAndEndsWithOne) {
  scripted.failCall(
      "plan", 1, base::Error::message("Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: x"));
  auto ran = runSequence();
  EXPECT_EQ(ran.exitCode, 1u);
  EXPECT_EQ(ran.output,
            progressLines + "Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: x\n");
  std::vector<std::string> withoutReceipt(cleanCalls.begin(), cleanCalls.end() - 1);
  EXPECT_EQ(scripted.calls(), withoutReceipt);
}

// A registration proven the product's that stayed because a later call failed can be proven
// again only by the program file it starts: that file's folder stays, and with a technician entry
// the installation folders whose marker has it looked for, each named in one line. Any other
// registry failure keeps nothing.
TEST(RunSequenceTableTest, OnlyAStayedProvenRegistrationKeepsTheFolderThatProvesIt) {
  program::Layout planned;
  const std::string velmorant = "C:\\Program Files\\Velmorant\\Velmorant.exe";
  const std::string technician =
      "C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe";
  planned.images = {velmorant, technician,
                    "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\"
                    "Velmorant-DizuzaDavev.exe"};
  planned.trees = {"C:\\ProgramData\\Velmorant-Uninstall",
                   "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev",
                   "C:\\Users\\u1\\AppData\\Local\\Programs\\velmorant-techniker\\",
                   "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1"};
  planned.installDirs = {"C:\\Program Files\\Velmorant"};
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
  const auto outcome = [](base::Error error, std::vector<program::StayedRegistration> stayed) {
    program::RegistryOutcome made(std::move(error));
    made.stayed = std::move(stayed);
    return made;
  };
  struct Case {
    const char* name;
    program::RegistryOutcome registry;
    bool unified;
    std::vector<std::string> trees;
    std::vector<std::string> installDirs;
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"registry clean", {}, true, planned.trees, planned.installDirs, ""},
      {"a damaged hive of an unrelated profile proves nothing",
       base::Error::windows(1009, "The configuration registry database is corrupt."), true,
       planned.trees, planned.installDirs, "The configuration registry database is corrupt.\n"},
      {"the product's Run value stayed",
       outcome(base::Error::windows(5, "Access is denied."),
               {{velmorant, run + "VelmorantRemoteStatus", false},
                {velmorant, "Software\\Classes\\ostrelremote", false}}),
       false,
       planned.trees,
       {},
       "Access is denied.\nOrdner bleibt als Nachweis verbliebener Registrierungen erhalten: "
       "C:\\Program Files\\Velmorant (" +
           run + "VelmorantRemoteStatus, Software\\Classes\\ostrelremote)\n"},
      {"the technician's Run value stayed, unified",
       outcome(base::Error::windows(32, "in use"),
               {{technician, run + "VelmorantTechniker", true}}),
       true,
       {planned.trees[0], planned.trees[1], planned.trees[3]},
       {},
       "in use\nOrdner bleibt als Nachweis verbliebener Registrierungen erhalten: "
       "C:\\Users\\u1\\AppData\\Local\\Programs\\velmorant-techniker\\ (" +
           run +
           "VelmorantTechniker)\nOrdner bleibt als Nachweis verbliebener Registrierungen erhalten: "
           "C:\\Program Files\\Velmorant (" +
           run + "VelmorantTechniker)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    program::Layout layout = planned;
    layout.unified = c.unified;
    program::Stages stages = harness.scripted.stages();
    stages.discover = [layout]() -> base::Result<program::Discovery> {
      return program::Discovery(layout);
    };
    stages.plan = [layout](const program::Discovery&) {
      return program::PlanOutcome{program::Plan(layout), {}};
    };
    // The layout given with what it keeps, as the trees and installation folders that go.
    std::vector<program::Layout> removed;
    stages.removeFiles = [&](const program::Layout& given, const program::FileRemoval& removal) {
      program::Layout going = given;
      std::erase_if(going.trees, [&](const std::string& tree) {
        return std::ranges::find(removal.keptTrees, tree) != removal.keptTrees.end();
      });
      std::erase_if(going.installDirs, [&](const std::string& dir) {
        return std::ranges::find(removal.keptInstallDirs, dir) != removal.keptInstallDirs.end();
      });
      removed.push_back(std::move(going));
      return base::Error();
    };
    stages.cleanRegistry = [&](const program::Layout&) { return c.registry; };
    harness.machine.registerProgram(workerImage, [&](const std::vector<std::string>&) {
      return program::run(stages, harness.timings);
    });
    auto info = harness.machine.run(
        {.imagePath = workerImage, .token = {.elevated = true}, .console = false});
    ASSERT_TRUE(info) << info.error().text();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].trees, c.trees);
    EXPECT_EQ(removed[0].installDirs, c.installDirs);
    EXPECT_EQ(removed[0].images, planned.images);
    const std::string verdict =
        c.lines.empty() ? "Die geprüften lokalen Ostrel-Komponenten sind entfernt.\n" : c.lines;
    EXPECT_EQ(info->standardOutput(), progressLines + verdict);
  }
}

TEST_F(RunSequenceTest, PolicyFailureAloneGivesOneWrappedLine) {
  scripted.failAlways("restorePolicy", base::Error::windows(5, "Access is denied."));
  auto ran = runSequence();
  EXPECT_EQ(ran.exitCode, 1u);
  EXPECT_EQ(ran.output,
            progressLines +
                "Windows-Update-Richtliniensicherung bleibt zur Prüfung erhalten: Access "
                "is denied.\n");
  EXPECT_EQ(scripted.keepPolicyArguments(), std::vector<bool>{true});
}

TEST(RunSequenceTableTest, FileRemovalTries) {
  struct Case {
    const char* name;
    int failures;  // how many removeFiles calls fail before one succeeds (4: all fail)
    bool deferFails;
    std::uint32_t exitCode;
    int pauses;
    int deferCalls;
    std::string errorLines;
  };
  const Case cases[] = {
      {"first try succeeds", 0, false, 0, 0, 0, ""},
      {"second try succeeds", 1, false, 0, 1, 0, ""},
      {"third try succeeds", 2, false, 0, 2, 0, ""},
      {"try after quarantine succeeds, its error dropped", 3, true, 0, 2, 1, ""},
      {"everything fails", 4, true, 1, 2, 1, "deferred\nfiles 4\n"},
  };
  for (const auto& c : cases) {
    Harness local;
    for (int call = 1; call <= c.failures; ++call) {
      local.scripted.failCall("removeFiles", call,
                              base::Error::message("files " + std::to_string(call)));
    }
    if (c.deferFails) local.scripted.failAlways("deferLocked", base::Error::message("deferred"));
    auto ran = local.runSequence();
    EXPECT_EQ(ran.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(local.scripted.callCount("pause"), c.pauses) << c.name;
    EXPECT_EQ(local.scripted.callCount("deferLocked"), c.deferCalls) << c.name;
    // Two stopClients calls always, one more for every pause.
    EXPECT_EQ(local.scripted.callCount("stopClients"), 2 + c.pauses) << c.name;
    if (c.exitCode == 1) {
      EXPECT_EQ(ran.output, progressLines + c.errorLines) << c.name;
    }
  }
}

TEST_F(RunSequenceTest, PauseStopClientsEntriesComeBeforeTheLastRemovalResult) {
  scripted.failCall("removeFiles", 1, base::Error::message("files 1"));
  scripted.failCall("stopClients", 3, base::Error::message("clients during pause"));
  auto ran = runSequence();
  EXPECT_EQ(ran.exitCode, 1u);
  EXPECT_EQ(ran.output, progressLines + "clients during pause\n");
}

TEST(RunSequenceTableTest, VerdictsAfterACleanSequence) {
  struct Case {
    const char* name;
    std::function<void(ScriptedStages&)> arrange;
    std::uint32_t exitCode;
    std::string lastLines;
    int receipts;
  };
  const std::string removed = "Die geprüften lokalen Ostrel-Komponenten sind entfernt.\n";
  const std::string unconfirmed =
      "Die separate Empfangsbestätigung der Geräteverwaltung ist offen.\n";
  const std::vector<Case> cases = {
      {"enrollment confirmed", [](ScriptedStages& s) { s.setEnrollmentBytes(std::string("{}")); },
       0, removed, 1},
      {"receipt not confirmed",
       [](ScriptedStages& s) {
         s.setEnrollmentBytes(std::string("{}"));
         s.failAlways("receipt", base::Error::message("Token geheim-123 abgelehnt"));
       },
       3, removed + unconfirmed, 1},
      {"enrollment undecodable",
       [](ScriptedStages& s) {
         s.setEnrollmentBytes(std::string("{"));
         s.failAlways("decodeEnrollment", base::Error::message("kein JSON"));
       },
       3, removed + unconfirmed, 0},
      {"enrollment unreadable",
       [](ScriptedStages& s) {
         s.setEnrollmentBytes(base::Error::windows(5, "Access is denied."));
       },
       3, removed + unconfirmed, 0},
      {"enrollment folder redirected",
       [](ScriptedStages& s) {
         s.setEnrollmentBytes(
             base::Error::message("umgeleiteter Ordner: C:\\ProgramData\\Velmorant"));
       },
       3, removed + unconfirmed, 0},
      {"quarantine waits for restart",
       [](ScriptedStages& s) {
         s.setEnrollmentBytes(std::string("{}"));
         s.setPending({"C:\\Program Files\\Velmorant-Entfernung-0123.pending"});
       },
       5,
       "Verschobene Ostrel-Dateien sind für den nächsten Prüflauf offen. Starten Sie Windows "
       "regulär "
       "neu und führen Sie den Entferner zur Kontrolle erneut aus.\n",
       0},
  };
  for (const auto& c : cases) {
    Harness local;
    c.arrange(local.scripted);
    auto ran = local.runSequence();
    EXPECT_EQ(ran.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(ran.output, progressLines + c.lastLines) << c.name;
    EXPECT_EQ(local.scripted.callCount("receipt"), c.receipts) << c.name;
    // The receipt's own error text, which may name the token, is never printed.
    EXPECT_EQ(ran.output.find("geheim"), std::string::npos) << c.name;
  }
}

}  // namespace
