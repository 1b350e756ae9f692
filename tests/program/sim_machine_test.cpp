// The simulated machine's own abilities, on which every other test of the Linux build stands:
// faults, moments, snapshots, the lifetime of processes and what their end takes with it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/job.h"
#include "platform/mutex.h"
#include "platform/mutex_wait.h"
#include "platform/processes.h"
#include "platform/hive_mount.h"
#include "platform/privilege.h"
#include "platform/registry.h"
#include "platform/self.h"
#include "platform/services.h"
#include "platform/sim/machine.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace std::chrono_literals;

constexpr const char* toolPath = "C:\\Program Files\\Werkzeug\\werkzeug.exe";
constexpr const char* sleeperPath = "C:\\Tools\\schlaf.exe";
constexpr std::uint32_t processAborted = 1067;

// Declared after whatever its programs capture, so that their processes end before it goes.
struct Simulated {
  explicit Simulated(sim::MachineOptions options = {}) : machine(std::move(options)) {
    machine.registerProgram(sleeperPath, [](const auto&) {
      platform::sleepFor(1h);
      return 0;
    });
  }
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
};

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error.failed() ? 0xFFFFFFFFu : 0u);
}

template <class T>
T await(std::future<T>& future) {
  EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  return future.get();
}

TEST(SimMachineFaults, FailTheCallsTheirRuleCovers) {
  struct Case {
    const char* name;
    sim::When when;
    std::vector<std::uint32_t> codes;
  };
  const std::vector<Case> cases = {
      {"once", sim::When::once(), {5, 0, 0, 0}},
      {"always", sim::When::always(), {5, 5, 5, 5}},
      {"third call", sim::When::onCall(3), {0, 0, 5, 0}},
      {"from the second call", sim::When::fromCall(2), {0, 5, 5, 5}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Simulated sim;
    sim.machine.fail("OpenSCManagerW", platform::errorAccessDenied, test.when);
    std::vector<std::uint32_t> codes;
    for (int call = 0; call < 4; ++call) {
      codes.push_back(codeOf(platform::openServiceManager(platform::scManagerAllAccess).error()));
    }
    EXPECT_EQ(codes, test.codes);
    EXPECT_EQ(sim.machine.calls("OpenSCManagerW"), 4u);
    EXPECT_EQ(sim.machine.serviceManagerConnections(), 0u) << "handles not kept";
  }
}

TEST(SimMachineFaults, WithASubjectCountOnlyCallsForItLetterCaseIgnored) {
  Simulated sim;
  sim.machine.fail("CreateMutexW", 1450, sim::When::onCall(2), "Global\\Sperre");
  auto firstTarget = platform::createMutex("Global\\Sperre");
  auto other = platform::createMutex("Global\\Andere");
  auto otherAgain = platform::createMutex("Global\\Andere");
  auto secondTarget = platform::createMutex("GLOBAL\\SPERRE");
  auto thirdTarget = platform::createMutex("Global\\Sperre");
  EXPECT_TRUE(firstTarget.ok());
  EXPECT_TRUE(other.ok());
  EXPECT_TRUE(otherAgain.ok());
  ASSERT_FALSE(secondTarget.ok());
  EXPECT_EQ(codeOf(secondTarget.error()), 1450u);
  EXPECT_FALSE(secondTarget.error().text().empty());
  EXPECT_TRUE(thirdTarget.ok());
}

TEST(SimMachineFaults, RecordedAddressesNameExactlyOneCallOfALaterRun) {
  auto opens = [] {
    std::vector<bool> ok;
    for (const char* name : {"Global\\Sperre", "Global\\Andere", "GLOBAL\\SPERRE"}) {
      ok.push_back(platform::createMutex(name).ok());
    }
    return ok;
  };
  std::vector<sim::CallRecord> recorded;
  {
    Simulated sim;
    sim.machine.recordCalls();
    opens();
    for (auto& call : sim.machine.recordedCalls()) {
      if (call.operation == "CreateMutexW") recorded.push_back(call);
    }
  }
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[2].operation.name(), "CreateMutexW");
  EXPECT_EQ(recorded[2].subject, "GLOBAL\\SPERRE");
  EXPECT_EQ(recorded[2].occurrence, 2u) << "the case of a subject does not make it another";
  EXPECT_EQ(recorded[1].occurrence, 1u);

  Simulated sim;
  const auto& last = recorded[2];
  sim.machine.fail(last.operation, 1450, sim::When::onCall(last.occurrence), last.subject);
  EXPECT_EQ(opens(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(sim.machine.callCounts().at("CreateMutexW"), 3u);
}

// A name drawn anew in every run keeps one address when the machine is told its prefix, and
// only then; a fault at that address hits the drawn name of a later run.
TEST(SimMachineFaults, DrawnNamesShareTheirAddressOnlyOnceTheirPrefixIsKnown) {
  const std::string first = "Global\\Zug-0123456789abcdef0123456789abcdef";
  const std::string second = "Global\\Zug-fedcba9876543210fedcba9876543210";
  for (const bool known : {false, true}) {
    SCOPED_TRACE(known ? "prefix known" : "prefix unknown");
    Simulated sim;
    if (known) sim.machine.addressDrawnNames("Zug-");
    sim.machine.recordCalls();
    ASSERT_TRUE(platform::createMutex(first).ok());
    ASSERT_TRUE(platform::createMutex(second).ok());
    std::vector<sim::CallRecord> calls;
    for (auto& call : sim.machine.recordedCalls()) {
      if (call.operation == "CreateMutexW") calls.push_back(call);
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].subject == calls[1].subject, known);
    EXPECT_EQ(calls[1].occurrence, known ? 2u : 1u);
    sim.machine.fail("CreateMutexW", 1450, sim::When::always(), calls[0].subject);
    EXPECT_EQ(platform::createMutex(second).ok(), !known);
  }
}

TEST(SimMachineMoments, RunBeforeTheOperationActsAndNotForTheirOwnCalls) {
  Simulated sim;
  std::optional<base::Result<platform::CreatedMutex>> fromMoment;
  sim.machine.at(
      "CreateMutexW", [&] { fromMoment.emplace(platform::createMutex("Global\\Rennen")); },
      sim::When::always(), "Global\\Rennen");
  auto created = platform::createMutex("Global\\Rennen");
  ASSERT_TRUE(fromMoment.has_value());
  ASSERT_TRUE(fromMoment->ok());
  EXPECT_FALSE((*fromMoment)->alreadyExists) << "the moment's own call came first";
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(created->alreadyExists);
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Rennen"), 2u);
}

TEST(SimMachineMoments, CanEndTheCallingProcessBetweenTwoOperations) {
  std::promise<base::Error> second;
  auto secondResult = second.get_future();
  Simulated sim;
  sim.machine.registerProgram(toolPath, [&](const auto&) {
    auto first = platform::createMutex("Global\\Erster");
    auto next = platform::createMutex("Global\\Zweiter");
    second.set_value(next.error());
    return 0;
  });
  sim.machine.at(
      "CreateMutexW", [&] { sim.machine.terminateProcess(platform::currentProcessId(), 3); },
      sim::When::once(), "Global\\Zweiter");
  auto finished = sim.machine.run({.imagePath = toolPath});
  ASSERT_TRUE(finished.ok()) << finished.error().text();
  EXPECT_EQ(finished->exitCode, 3u);
  EXPECT_TRUE(finished->terminated);
  EXPECT_EQ(codeOf(await(secondResult)), processAborted);
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Erster"), 0u) << "released with the process";
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Zweiter"), 0u) << "never created";
}

TEST(SimMachineProcesses, TerminatedProcessEndsAtOnceAndItsLaterCallsFailWithoutEffect) {
  std::promise<void> holding;
  auto held = holding.get_future();
  std::promise<std::vector<base::Error>> afterEnd;
  auto later = afterEnd.get_future();
  Simulated sim;
  sim.machine.registerProgram(toolPath, [&](const auto&) {
    auto mutex = platform::createMutex("Global\\Gehalten");
    (void)platform::writeStandardOutput("vorher\n");
    holding.set_value();
    platform::sleepFor(1h);
    std::vector<base::Error> errors;
    errors.push_back(platform::writeStandardOutput("nachher\n"));
    errors.push_back(platform::createMutex("Global\\Danach").error());
    errors.push_back(platform::ownExecutablePath().error());
    afterEnd.set_value(errors);
    return 0;
  });
  auto started = sim.machine.startProcess({.imagePath = toolPath});
  ASSERT_TRUE(started.ok()) << started.error().text();
  ASSERT_EQ(held.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Gehalten"), 1u);

  ASSERT_TRUE(sim.machine.terminateProcess(*started, 7));
  auto ended = sim.machine.process(*started);
  EXPECT_EQ(ended->exitCode, 7u) << "the exit code is there at once";
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Gehalten"), 0u);
  EXPECT_FALSE(sim.machine.terminateProcess(*started, 8));

  // Its sleep woke early; what it did afterwards failed and left no trace.
  for (const auto& error : await(later)) EXPECT_EQ(codeOf(error), processAborted);
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Danach"), 0u);
  EXPECT_EQ(sim.machine.process(*started)->transcript(), "vorher\n");
  EXPECT_EQ(sim.machine.process(*started)->exitCode, 7u);
}

TEST(SimMachineProcesses, ReceiveTheirArgumentsThroughTheComposedCommandLine) {
  std::vector<std::string> received;
  Simulated sim;
  sim.machine.registerProgram(toolPath, [&](const std::vector<std::string>& args) {
    received = args;
    return 0;
  });
  const std::vector<std::string> arguments = {"a b", "", "x\"y", "C:\\Pfad mit\\", "\\\\"};
  auto finished = sim.machine.run({.imagePath = toolPath, .arguments = arguments});
  ASSERT_TRUE(finished.ok()) << finished.error().text();
  EXPECT_EQ(received, arguments);
  EXPECT_EQ(finished->commandLine.rfind("\"C:\\Program Files\\Werkzeug\\werkzeug.exe\" ", 0), 0u)
      << finished->commandLine;
}

TEST(SimMachineProcesses, StartOnlyRegisteredProgramsInExistingFolders) {
  Simulated sim;
  auto missing = sim.machine.startProcess({.imagePath = "C:\\Tools\\fehlt.exe"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(codeOf(missing.error()), platform::errorFileNotFound);

  platform::ChildOptions options;
  options.program = sleeperPath;
  options.workingDirectory = "C:\\Tools\\fehlt";
  auto child = platform::Child::start(options);
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(codeOf(child.error()), 267u);
  ASSERT_TRUE(sim.machine.createFolder("C:\\tools\\FEHLT"));
  EXPECT_TRUE(sim.machine.folderExists("c:/Tools/fehlt/"));
  auto started = platform::Child::start(options);
  ASSERT_TRUE(started.ok()) << started.error().text();
  EXPECT_TRUE(started->terminate(0).ok());
}

TEST(SimMachineProcesses, DoNotStartFromAnImageFileThatWasDeleted) {
  Simulated sim;
  auto files = sim.machine.fileSystem();
  platform::ChildOptions options;
  options.program = "C:\\Tools\\Schlaf.EXE";
  ASSERT_TRUE(files.writeFile(sleeperPath, "MZ"));
  auto present = platform::Child::start(options);
  ASSERT_TRUE(present.ok()) << present.error().text();
  EXPECT_TRUE(present->terminate(0).ok());

  ASSERT_TRUE(files.remove(sleeperPath));
  auto deleted = platform::Child::start(options);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(codeOf(deleted.error()), platform::errorFileNotFound);

  // Written again, it starts again.
  ASSERT_TRUE(files.writeFile(sleeperPath, "MZ"));
  auto restored = platform::Child::start(options);
  ASSERT_TRUE(restored.ok()) << restored.error().text();
  EXPECT_TRUE(restored->terminate(0).ok());
}

TEST(SimMachineProcesses, KeepWhatTheyWroteToEachStreamInOrder) {
  Simulated sim;
  sim.machine.registerProgram(toolPath, [](const auto&) {
    const std::string first = platform::readStandardInput(2);
    const std::string rest = platform::readStandardInput(100);
    if (platform::standardOutputIsConsole()) {
      (void)platform::writeConsole(u"Grüße …\n");
    } else {
      const auto refused = platform::writeConsole(u"x");
      (void)platform::writeStandardError(std::to_string(codeOf(refused)) + "\n");
    }
    (void)platform::writeStandardOutput(first + "|" + rest + "\n");
    (void)platform::writeStandardError("fehler\n");
    return 0;
  });
  auto console = sim.machine.run({.imagePath = toolPath, .standardInput = "abc"});
  ASSERT_TRUE(console.ok()) << console.error().text();
  EXPECT_EQ(console->transcript(), "Grüße …\nab|c\nfehler\n");
  ASSERT_EQ(console->written.size(), 3u);
  EXPECT_EQ(console->written[0].stream, sim::Stream::console);
  EXPECT_EQ(console->written[0].text, u"Grüße …\n");
  EXPECT_EQ(console->standardOutput(), "ab|c\n");
  EXPECT_EQ(console->standardError(), "fehler\n");

  auto redirected = sim.machine.run({.imagePath = toolPath, .console = false});
  ASSERT_TRUE(redirected.ok()) << redirected.error().text();
  EXPECT_EQ(redirected->transcript(), "6\n|\nfehler\n");
  EXPECT_EQ(redirected->consoleText(), "");
}

TEST(SimMachineProcesses, ReportTheConfiguredTokenElevation) {
  struct Case {
    sim::Token token;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{true, std::nullopt, 4}, "0 4 1"},
      {{false, std::nullopt, 4}, "0 4 0"},
      {{true, std::nullopt, 2}, "0 2 1"},
      {{true, 5, 4}, "5 0 0"},
  };
  Simulated sim;
  sim.machine.registerProgram(toolPath, [](const auto&) {
    const auto query = platform::queryTokenElevation();
    (void)platform::writeStandardOutput(std::to_string(codeOf(query.error)) + " " +
                                        std::to_string(query.bytesReturned) + " " +
                                        std::to_string(query.value));
    return 0;
  });
  for (const auto& test : cases) {
    auto finished = sim.machine.run({.imagePath = toolPath, .token = test.token});
    ASSERT_TRUE(finished.ok()) << finished.error().text();
    EXPECT_EQ(finished->standardOutput(), test.expected);
  }
}

TEST(SimMachineJobs, LastHandleOfAKillOnCloseJobEndsItsProcesses) {
  for (const bool killOnClose : {true, false}) {
    SCOPED_TRACE(killOnClose ? "kill on close" : "no limit");
    std::promise<std::uint32_t> childStarted;
    auto childId = childStarted.get_future();
    Simulated sim;
    sim.machine.registerProgram(toolPath, [&](const auto&) {
      auto job = platform::createJobObject();
      if (!job) return 10;
      if (killOnClose && platform::setJobExtendedLimits(*job, 0x2000).failed()) return 11;
      if (platform::assignCurrentProcessToJob(*job).failed()) return 12;
      platform::ChildOptions options;
      options.program = sleeperPath;
      auto child = platform::Child::start(options);
      if (!child) return 13;
      childStarted.set_value(child->processId());
      (void)job->release();  // held until the process ends, as the worker does
      platform::sleepFor(1h);
      return 0;
    });
    auto worker = sim.machine.startProcess({.imagePath = toolPath});
    ASSERT_TRUE(worker.ok());
    const auto child = await(childId);

    const auto workerInfo = sim.machine.process(*worker);
    ASSERT_EQ(workerInfo->jobs.size(), 1u);
    EXPECT_EQ(sim.machine.process(child)->jobs, workerInfo->jobs) << "children join the job";
    EXPECT_EQ(sim.machine.job(workerInfo->jobs[0])->limitFlags, killOnClose ? 0x2000u : 0u);

    sim.machine.terminateProcess(*worker, 1);
    const auto after = sim.machine.process(child);
    EXPECT_EQ(after->running(), !killOnClose);
    if (killOnClose) {
      EXPECT_EQ(after->exitCode, 0u);
      EXPECT_TRUE(after->terminated);
    }
    EXPECT_EQ(sim.machine.job(workerInfo->jobs[0])->openHandles, 0u);
  }
}

TEST(SimMachineJobs, JoiningASecondJobDependsOnNesting) {
  struct Case {
    bool nestedJobs;
    bool insideJob;
    std::uint32_t exitCode;
    std::size_t jobs;
  };
  for (const auto& test : std::vector<Case>{
           {true, false, 0, 1}, {true, true, 0, 2}, {false, false, 0, 1}, {false, true, 5, 1}}) {
    SCOPED_TRACE(std::to_string(test.nestedJobs) + std::to_string(test.insideJob));
    Simulated sim(sim::MachineOptions{.nestedJobs = test.nestedJobs});
    sim.machine.registerProgram(toolPath, [](const auto&) {
      auto job = platform::createJobObject();
      if (!job) return 1;
      return static_cast<int>(codeOf(platform::assignCurrentProcessToJob(*job)));
    });
    auto finished = sim.machine.run({.imagePath = toolPath, .insideJob = test.insideJob});
    ASSERT_TRUE(finished.ok()) << finished.error().text();
    EXPECT_EQ(finished->exitCode, test.exitCode);
    EXPECT_EQ(finished->jobs.size(), test.jobs);
  }
}

// Every kind of object the run can hold, opened by the host; each is counted and named until
// it is closed, and a process's own handles go with its end.
TEST(SimMachineAccounting, CountsAndNamesWhatTheRunHoldsUntilItIsClosed) {
  Simulated sim;
  const std::string hive = "C:\\Users\\u1\\NTUSER.DAT";
  ASSERT_TRUE(sim.machine.registry().createHiveFile(hive));
  ASSERT_TRUE(sim.machine.createFolder("C:\\Daten"));
  EXPECT_TRUE(sim.machine.accounting().clean()) << sim.machine.accounting();
  {
    auto root = platform::openVolumeRoot("C:");
    ASSERT_TRUE(root.ok()) << root.error().text();
    auto file = platform::openForReading(*root, "Daten");
    ASSERT_TRUE(file.ok()) << file.error().text();
    auto key = platform::openKey(platform::hkeyLocalMachine, "SOFTWARE", platform::keyRead);
    ASSERT_TRUE(key.ok()) << key.error().text();
    ASSERT_TRUE(platform::enablePrivilege(platform::backupPrivilege).ok());
    ASSERT_TRUE(platform::enablePrivilege(platform::restorePrivilege).ok());
    ASSERT_TRUE(platform::loadUserHive("Probe", hive).ok());
    auto mutex = platform::createMutex("Global\\Probe");
    ASSERT_TRUE(mutex.ok()) << mutex.error().text();
    ASSERT_EQ(platform::waitForMutex(mutex->handle, 0ms).value(), platform::MutexWait::obtained);
    auto job = platform::createJobObject();
    ASSERT_TRUE(job.ok()) << job.error().text();
    auto manager = platform::openServiceManager(platform::scManagerAllAccess);
    ASSERT_TRUE(manager.ok()) << manager.error().text();
    platform::ChildOptions sleeping;
    sleeping.program = sleeperPath;
    sleeping.waitDelay = 10ms;
    auto sleeper = platform::Child::start(std::move(sleeping));
    ASSERT_TRUE(sleeper.ok()) << sleeper.error().text();
    auto process =
        platform::openProcess(platform::processQueryLimitedInformation, sleeper->processId());
    ASSERT_TRUE(process.ok()) << process.error().text();

    const auto held = sim.machine.accounting();
    EXPECT_EQ(held.folders, 1u);
    EXPECT_EQ(held.files, 1u);
    EXPECT_EQ(held.registryKeys, 1u);
    EXPECT_EQ(held.loadedHives, 1u);
    EXPECT_EQ(held.mutexes, 1u);
    EXPECT_EQ(held.ownedMutexes, 1u);
    EXPECT_EQ(held.jobs, 1u);
    EXPECT_EQ(held.serviceManagers, 1u);
    // The child's own handle and the one OpenProcess gave.
    EXPECT_EQ(held.processes, 2u);
    EXPECT_EQ(held.runningChildren, 1u);
    const std::string text = held.text();
    for (const char* named : {"folder C:\\", "file C:\\Daten", "key HKLM\\SOFTWARE",
                              "hive HKU\\Probe from C:\\Users\\u1\\NTUSER.DAT",
                              "owned mutex Global\\Probe", "running child C:\\Tools\\schlaf.exe"}) {
      EXPECT_NE(text.find(named), std::string::npos) << named << " in\n" << text;
    }
    EXPECT_NE(text.find("held by C:\\Tests\\tests.exe"), std::string::npos) << text;

    EXPECT_FALSE(platform::releaseMutex(mutex->handle).failed());
    ASSERT_FALSE(sleeper->terminate(1).failed());
    (void)sleeper->wait();
  }
  EXPECT_EQ(sim.machine.accounting().total(), 1u) << "a loaded hive outlives every handle";
  EXPECT_TRUE(platform::unloadUserHive("Probe").ok());
  EXPECT_TRUE(sim.machine.accounting().clean()) << sim.machine.accounting();
}

// A process that ends leaves nothing behind, and what a process started from outside holds is
// not the run's.
TEST(SimMachineAccounting, CountsNeitherEndedProcessesNorOutsideOnes) {
  Simulated sim;
  std::promise<void> holding;
  auto held = holding.get_future();
  sim.machine.registerProgram(toolPath, [&holding](const auto&) {
    auto mutex = platform::createMutex("Global\\Probe");
    auto manager = platform::openServiceManager(platform::scManagerAllAccess);
    platform::ChildOptions sleeping;
    sleeping.program = sleeperPath;
    auto sleeper = platform::Child::start(std::move(sleeping));
    if (!mutex || !manager || !sleeper) return 1;
    holding.set_value();
    platform::sleepFor(1h);
    return 0;
  });
  auto tool = sim.machine.startProcess({.imagePath = toolPath, .token = {.elevated = true}});
  ASSERT_TRUE(tool.ok()) << tool.error().text();
  ASSERT_EQ(held.wait_for(30s), std::future_status::ready);
  // The tool is the test's own bystander; only the child it started belongs to the run.
  auto during = sim.machine.accounting();
  EXPECT_EQ(during.total(), 1u) << during;
  EXPECT_EQ(during.runningChildren, 1u) << during;

  ASSERT_TRUE(sim.machine.terminateProcess(*tool, 1));
  for (const auto& info : sim.machine.processes()) {
    if (info.parentId == *tool) {
      EXPECT_TRUE(sim.machine.terminateProcess(info.id, 1));
    }
  }
  EXPECT_TRUE(sim.machine.accounting(5s).clean()) << sim.machine.accounting();
}

// What a process's end closes for it is recorded, so that a leak stays visible after the end.
TEST(SimMachineAccounting, RecordsWhatAProcessStillHeldWhenItReturned) {
  Simulated sim;
  sim.machine.registerProgram(toolPath, [](const auto&) {
    auto mutex = platform::createMutex("Global\\Probe");
    if (!mutex) return 1;
    (void)mutex->handle.release();
    auto closed = platform::createMutex("Global\\Closed");
    return closed ? 0 : 1;
  });
  auto finished = sim.machine.run({.imagePath = toolPath});
  ASSERT_TRUE(finished.ok()) << finished.error().text();
  EXPECT_EQ(finished->exitCode, 0u);
  EXPECT_THAT(finished->openAtExit, ElementsAre("mutex Global\\Probe"));
  EXPECT_EQ(sim.machine.mutexHandles("Global\\Probe"), 0u);
}

TEST(SimMachineServices, ManagerAllAccessNeedsElevation) {
  struct Case {
    bool elevated;
    std::uint32_t access;
    std::uint32_t code;
  };
  Simulated sim;
  for (const auto& test : std::vector<Case>{{true, platform::scManagerAllAccess, 0},
                                            {false, platform::scManagerAllAccess, 5},
                                            {false, 0x0001, 0},
                                            {true, 0x00100000, 5}}) {
    SCOPED_TRACE(test.access);
    sim.machine.registerProgram(toolPath, [&](const auto&) {
      auto manager = platform::openServiceManager(test.access);
      // Left open on purpose: the end of the process closes it.
      if (manager) (void)manager->release();
      return static_cast<int>(codeOf(manager.error()));
    });
    sim::Token token;
    token.elevated = test.elevated;
    auto finished = sim.machine.run({.imagePath = toolPath, .token = token});
    ASSERT_TRUE(finished.ok()) << finished.error().text();
    EXPECT_EQ(finished->exitCode, test.code);
    EXPECT_EQ(sim.machine.serviceManagerConnections(), 0u);
  }
}

TEST(SimMachineDesktop, ElevationStartsTheFileElevatedOrIsRefused) {
  Simulated sim;
  std::vector<std::string> received = {"not run"};
  sim.machine.registerProgram(toolPath, [&](const std::vector<std::string>& args) {
    received = args;
    return 0;
  });
  auto consented = platform::shellExecute("runas", toolPath, platform::swShowNormal);
  ASSERT_TRUE(consented.ok());
  EXPECT_EQ(*consented, 42);
  ASSERT_TRUE(sim.machine.waitUntilIdle(30s));
  const auto calls = sim.machine.shellExecutions();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].startedProcessId.has_value());
  const auto elevated = sim.machine.process(*calls[0].startedProcessId);
  EXPECT_TRUE(elevated->token.elevated);
  EXPECT_TRUE(elevated->console);
  EXPECT_EQ(elevated->parentId, sim.machine.hostProcessId());
  EXPECT_TRUE(received.empty()) << "started without arguments";

  sim.machine.refuseElevation(5);
  EXPECT_EQ(*platform::shellExecute("runas", toolPath, platform::swShowNormal), 5);
  sim.machine.consentToElevation();
  sim.machine.fail("ShellExecuteW", 8, sim::When::once());
  EXPECT_EQ(*platform::shellExecute("runas", toolPath, platform::swShowNormal), 8);
  EXPECT_EQ(*platform::shellExecute("runas", "C:\\Tools\\fehlt.exe", 1), 2);
  EXPECT_EQ(sim.machine.shellExecutions().size(), 4u);
  EXPECT_EQ(sim.machine.processes().size(), 2u) << "the host and the one elevated copy";
}

TEST(SimMachineDesktop, BoxesTakeQueuedAnswersThenTheResponderAndAreRecorded) {
  Simulated sim;
  std::vector<std::string> asked;
  sim.machine.answerBoxes({platform::idYes, platform::idNo});
  sim.machine.setBoxResponder([&](const sim::BoxRecord& box) {
    asked.push_back(box.title + ": " + box.text);
    return platform::idOk;
  });
  EXPECT_EQ(platform::messageBox("eins", "Titel", 0x124), platform::idYes);
  EXPECT_EQ(platform::messageBox("zwei", "Titel", 0x124), platform::idNo);
  sim.machine.fail("MessageBoxW", 5, sim::When::once());
  EXPECT_EQ(platform::messageBox("nie gezeigt", "Titel", 0x40), 0);
  EXPECT_EQ(platform::messageBox("drei", "Titel", 0x40), platform::idOk);
  EXPECT_THAT(asked, ElementsAre("Titel: drei"));
  const auto boxes = sim.machine.boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].flags, 0x124u);
  EXPECT_EQ(boxes[1].answer, platform::idNo);
  EXPECT_EQ(boxes[2].text, "drei");
  EXPECT_EQ(boxes[2].processId, sim.machine.hostProcessId());
}

TEST(SimMachineDesktop, ABoxThatStaysOpenEndsWithItsProcess) {
  Simulated sim;
  sim.machine.setBoxResponder([](const sim::BoxRecord&) { return sim::boxStaysOpen; });
  sim.machine.registerProgram(
      toolPath, [](const auto&) { return platform::messageBox("Entfernen?", "Titel", 0x124); });
  auto started = sim.machine.startProcess({.imagePath = toolPath});
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(sim.machine.waitForExit(*started, 50ms).has_value()) << "waits for the user";
  ASSERT_EQ(sim.machine.boxes().size(), 1u) << "the box is shown while it is open";
  sim.machine.terminateProcess(*started, 1);
  ASSERT_TRUE(sim.machine.waitUntilIdle(30s));
  EXPECT_EQ(sim.machine.boxes()[0].answer, 0);
}

TEST(SimMachineDesktop, ABoxWhereNoOneSeesItWaitsUnansweredUntilItsProcessEnds) {
  Simulated sim;
  sim.machine.setBoxResponder([](const sim::BoxRecord&) { return platform::idYes; });
  sim.machine.registerProgram(
      toolPath, [](const auto&) { return platform::messageBox("Entfernen?", "Titel", 0x124); });
  auto started = sim.machine.startProcess({.imagePath = toolPath, .windowStationVisible = false});
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(sim.machine.waitForExit(*started, 50ms).has_value()) << "no one can answer";
  ASSERT_EQ(sim.machine.boxes().size(), 1u);
  EXPECT_TRUE(sim.machine.boxes()[0].unseen);
  sim.machine.terminateProcess(*started, 1);
  ASSERT_TRUE(sim.machine.waitUntilIdle(30s));
  EXPECT_EQ(sim.machine.boxes()[0].answer, 0);
}

TEST(SimMachineSnapshot, ShowsExactlyWhatChanged) {
  Simulated sim;
  const auto before = sim.machine.snapshot();
  EXPECT_THAT(before.lines(), ::testing::Contains(StartsWith("folder C:\\Windows\\System32 id=")));
  EXPECT_THAT(before.lines(),
              ::testing::Contains("process C:\\Tests\\tests.exe [" +
                                  std::to_string(sim.machine.hostProcessId()) + "]"));

  auto mutex = platform::createMutex("Global\\Lauf");
  auto sleeper = sim.machine.startProcess({.imagePath = sleeperPath});
  ASSERT_TRUE(sleeper.ok());
  ASSERT_TRUE(sim.machine.createFolder("C:\\ProgramData\\Neu"));
  const auto during = sim::diff(before, sim.machine.snapshot());
  EXPECT_THAT(during.added,
              ElementsAre(StartsWith("folder C:\\ProgramData\\Neu id="), "mutex Global\\Lauf",
                          "process C:\\Tools\\schlaf.exe [" + std::to_string(*sleeper) + "]"));
  EXPECT_TRUE(during.removed.empty());

  mutex->handle.reset();
  sim.machine.terminateProcess(*sleeper, 0);
  const auto after = sim::diff(before, sim.machine.snapshot());
  ASSERT_THAT(after.added, ElementsAre(StartsWith("folder C:\\ProgramData\\Neu id=")));
  EXPECT_TRUE(after.removed.empty());
  EXPECT_EQ(after.text(), "+ " + after.added[0] + "\n");
}

TEST(SimMachineSnapshot, DiffCountsRepeatedLines) {
  const sim::Snapshot before({"b", "a", "a"});
  const sim::Snapshot after({"a", "c", "b", "b"});
  const auto changes = sim::diff(before, after);
  EXPECT_THAT(changes.added, ElementsAre("b", "c"));
  EXPECT_THAT(changes.removed, ElementsAre("a"));
  EXPECT_TRUE(sim::diff(after, after).empty());
}

}  // namespace
