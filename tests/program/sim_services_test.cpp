// The simulated service manager, sc.exe and the inspection of other processes, on which the
// service and process stages are tested: deletion that waits for the service to stop and its
// handles to close, the answers of `sc.exe stop`, configuration reads that fail, protected and
// vanishing processes, and drive types.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/context.h"
#include "platform/child.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/privilege.h"
#include "platform/processes.h"
#include "platform/services.h"
#include "platform/sim/machine.h"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr const char* serviceImage = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* serviceCommand = R"("C:\Program Files\Velmorant\Velmorant.exe" --service)";
constexpr const char* toolPath = "C:\\Tools\\werkzeug.exe";
constexpr std::uint32_t queryAndTerminate =
    platform::processTerminate | platform::processQueryLimitedInformation;

std::uint32_t codeOf(const base::Error& error) {
  return base::findWindowsCode(error).value_or(error.failed() ? 0xFFFFFFFFu : 0u);
}

struct Simulated {
  Simulated() {
    machine.registerProgram(serviceImage, [](const auto&) {
      platform::sleepFor(1h);
      return 0;
    });
  }
  platform::ServiceManagerHandle manager() {
    auto opened = platform::openServiceManager(platform::scManagerAllAccess);
    EXPECT_TRUE(opened.ok()) << opened.error().text();
    return opened.ok() ? std::move(*opened) : platform::ServiceManagerHandle();
  }
  std::uint32_t startServiceProcess() {
    auto started = machine.startProcess({.imagePath = serviceImage, .arguments = {"--service"}});
    EXPECT_TRUE(started.ok()) << started.error().text();
    return started.ok() ? *started : 0;
  }
  // sc.exe with these arguments from the host, waited for: its exit code.
  std::uint32_t sc(std::vector<std::string> arguments, base::Context* deadline = nullptr) {
    platform::ChildOptions options;
    options.program = sim::serviceControlProgram;
    options.arguments = std::move(arguments);
    options.context = deadline;
    options.hideWindow = true;
    options.waitDelay = 100ms;
    auto child = platform::Child::start(std::move(options));
    auto exitCode = child ? child->wait() : base::Result<std::uint32_t>(child.error());
    EXPECT_TRUE(exitCode.ok()) << exitCode.error().text();
    return exitCode.ok() ? *exitCode : 0xFFFFFFFFu;
  }

  sim::Machine machine;
  sim::CurrentMachine scope{machine};
};

TEST(SimServices, NamesCompareWithoutLetterCaseAndKeepTheirSpelling) {
  Simulated sim;
  auto services = sim.machine.services();
  ASSERT_TRUE(services.create({.name = "Ostrel Dizuza Davev", .commandLine = serviceCommand}));
  EXPECT_FALSE(services.create({.name = "ostrel dizuza davev"})) << "the name is taken";
  EXPECT_FALSE(services.create({.name = "Velmorant\\Monitor"})) << "no backslash in names";
  EXPECT_FALSE(services.create({.name = ""}));

  auto manager = sim.manager();
  auto service = platform::openService(manager, "OSTREL DIZUZA DAVEV", platform::serviceAllAccess);
  ASSERT_TRUE(service.ok()) << service.error().text();
  auto command = platform::queryServiceCommandLine(*service);
  ASSERT_TRUE(command.ok()) << command.error().text();
  EXPECT_EQ(*command, serviceCommand);
  EXPECT_EQ(services.service("ostrel dizuza davev")->name, "Ostrel Dizuza Davev");
  EXPECT_EQ(services.service("Ostrel Dizuza Davev")->openHandles, 1u);
  service->reset();
  EXPECT_EQ(services.service("Ostrel Dizuza Davev")->openHandles, 0u);
}

TEST(SimServices, DeletedServiceGoesOnlyOnceStoppedWithNoHandleLeft) {
  struct Case {
    const char* name;
    bool running;
    bool handleKept;
  };
  for (const Case test : {Case{"stopped, no other handle", false, false},
                          Case{"running", true, false}, Case{"another handle open", false, true},
                          Case{"running and another handle open", true, true}}) {
    SCOPED_TRACE(test.name);
    Simulated sim;
    auto services = sim.machine.services();
    ASSERT_TRUE(services.create(
        {.name = "Velmorant", .commandLine = serviceCommand, .running = test.running}));
    auto manager = sim.manager();
    auto kept = platform::openService(manager, "Velmorant", platform::serviceAllAccess);
    ASSERT_TRUE(kept.ok());
    if (!test.handleKept) kept->reset();
    {
      auto service = platform::openService(manager, "Velmorant", platform::serviceAllAccess);
      ASSERT_TRUE(service.ok());
      EXPECT_TRUE(platform::deleteService(*service).ok());
      EXPECT_EQ(codeOf(platform::deleteService(*service)), platform::errorServiceMarkedForDelete);
    }
    const bool lingers = test.running || test.handleKept;
    auto again = platform::openService(manager, "Velmorant", platform::serviceAllAccess);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(codeOf(again.error()),
              lingers ? platform::errorServiceMarkedForDelete : platform::errorServiceDoesNotExist);
    EXPECT_EQ(services.service("Velmorant").has_value(), lingers);
    if (lingers) {
      EXPECT_FALSE(services.create({.name = "Velmorant"})) << "a marked name is taken";
    }

    if (test.running) {
      ASSERT_TRUE(services.setRunning("Velmorant", false));
    }
    kept->reset();
    again = platform::openService(manager, "Velmorant", platform::serviceAllAccess);
    EXPECT_EQ(codeOf(again.error()), platform::errorServiceDoesNotExist);
  }
}

TEST(SimServices, HandlesCloseWithTheProcessThatHeldThem) {
  Simulated sim;
  auto services = sim.machine.services();
  ASSERT_TRUE(services.create({.name = "VelmorantMonitor"}));
  sim.machine.registerProgram(toolPath, [](const auto&) {
    auto manager = platform::openServiceManager(platform::scManagerAllAccess);
    if (!manager) return 2;
    auto service = platform::openService(*manager, "VelmorantMonitor", platform::serviceAllAccess);
    if (!service || platform::deleteService(*service).failed()) return 3;
    // Never closed by the program: its end closes them.
    (void)service->release();
    (void)manager->release();
    return 0;
  });
  auto finished = sim.machine.run({.imagePath = toolPath, .token = {.elevated = true}});
  ASSERT_TRUE(finished.ok()) << finished.error().text();
  EXPECT_EQ(finished->exitCode, 0u);
  EXPECT_FALSE(services.service("VelmorantMonitor").has_value());
  EXPECT_EQ(sim.machine.serviceManagerConnections(), 0u);
}

TEST(SimServices, ServiceWithAProcessStopsWhenItEnds) {
  Simulated sim;
  auto services = sim.machine.services();
  const auto process = sim.startServiceProcess();
  ASSERT_TRUE(services.create({.name = "Velmorant", .running = true, .processId = process}));
  ASSERT_TRUE(services.remove("Velmorant"));
  EXPECT_TRUE(services.service("Velmorant")->markedForDeletion);
  EXPECT_TRUE(sim.machine.terminateProcess(process, 1));
  EXPECT_FALSE(services.service("Velmorant").has_value());
}

TEST(SimServices, ScStopAnswersLikeTheSystemProgram) {
  struct Case {
    const char* name;
    bool running;
    sim::StopResponse response;
    bool elevated;
    std::uint32_t exitCode;
    bool runningAfter;
  };
  const Case cases[] = {
      // Still stopping when sc.exe returns.
      {"stops", true, sim::StopResponse::stops, true, 0, true},
      {"not running", false, sim::StopResponse::stops, true, 1062, false},
      {"refuses", true, sim::StopResponse::refuses, true, 1061, true},
      {"without elevation", true, sim::StopResponse::stops, false, 5, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::promise<base::Result<std::uint32_t>> outcome;
    auto result = outcome.get_future();
    Simulated sim;
    sim.machine.registerProgram(toolPath, [&](const auto&) {
      platform::ChildOptions options;
      options.program = sim::serviceControlProgram;
      options.arguments = {"stop", "Velmorant"};
      auto child = platform::Child::start(std::move(options));
      outcome.set_value(child ? child->wait() : base::Result<std::uint32_t>(child.error()));
      return 0;
    });
    auto services = sim.machine.services();
    const auto process = test.running ? sim.startServiceProcess() : 0;
    ASSERT_TRUE(services.create(
        {.name = "Velmorant",
         .running = test.running,
         .processId = test.running ? std::optional<std::uint32_t>(process) : std::nullopt,
         .onStop = test.response,
         .stopTime = 1h}));
    auto finished = sim.machine.run({.imagePath = toolPath, .token = {.elevated = test.elevated}});
    ASSERT_TRUE(finished.ok()) << finished.error().text();
    auto exitCode = result.get();
    ASSERT_TRUE(exitCode.ok()) << exitCode.error().text();
    EXPECT_EQ(*exitCode, test.exitCode);
    EXPECT_EQ(services.service("Velmorant")->running, test.runningAfter);
    EXPECT_EQ(services.stopRequests("velmorant"), 1u);
    if (test.running) {
      EXPECT_EQ(sim.machine.process(process)->running(), test.runningAfter);
    }
  }
}

TEST(SimServices, AcceptedStopEndsTheServiceAndItsProcessAfterScReturned) {
  Simulated sim;
  auto services = sim.machine.services();
  const auto process = sim.startServiceProcess();
  ASSERT_TRUE(services.create(
      {.name = "Velmorant", .running = true, .processId = process, .stopTime = 1s}));
  EXPECT_EQ(sim.sc({"stop", "Velmorant"}), 0u);
  const auto sc = sim.machine.processes().back();
  EXPECT_NE(sc.standardOutput().find("STOP_PENDING"), std::string::npos) << sc.standardOutput();
  EXPECT_TRUE(services.service("Velmorant")->stopPending);
  EXPECT_TRUE(sim.machine.process(process)->running());
  EXPECT_EQ(sim.sc({"stop", "Velmorant"}), 1061u) << "a stopping service takes no control";
  ASSERT_TRUE(services.remove("Velmorant"));
  EXPECT_TRUE(services.service("Velmorant")->markedForDeletion);

  EXPECT_EQ(sim.machine.waitForExit(process, 10s), 0u);
  EXPECT_FALSE(services.service("Velmorant").has_value()) << "stopped, marked and no handle";
}

TEST(SimServices, ScStopOfAMissingOrMarkedServiceFailsToOpenIt) {
  Simulated sim;
  auto services = sim.machine.services();
  ASSERT_TRUE(services.create({.name = "Velmorant", .running = true}));
  ASSERT_TRUE(services.remove("Velmorant"));
  EXPECT_EQ(sim.sc({"stop", "Velmorant"}), platform::errorServiceMarkedForDelete);
  EXPECT_EQ(sim.sc({"stop", "VelmorantMonitor"}), platform::errorServiceDoesNotExist);
  EXPECT_EQ(sim.sc({"query", "Velmorant"}), 1u);
}

TEST(SimServices, HangingScStopEndsOnlyAtItsDeadline) {
  Simulated sim;
  auto services = sim.machine.services();
  ASSERT_TRUE(
      services.create({.name = "Velmorant", .running = true, .onStop = sim::StopResponse::hangs}));
  base::Context deadline(200ms);
  (void)sim.sc({"stop", "Velmorant"}, &deadline);
  EXPECT_TRUE(deadline.done()) << "sc.exe was waited for until its deadline";
  const auto processes = sim.machine.processes();
  ASSERT_EQ(processes.back().imagePath, sim::serviceControlProgram);
  EXPECT_TRUE(processes.back().terminated);
  EXPECT_TRUE(processes.back().hiddenWindow);
  EXPECT_TRUE(services.service("Velmorant")->running);
}

TEST(SimServices, ConfigurationReadsFailAsTold) {
  Simulated sim;
  auto services = sim.machine.services();
  ASSERT_TRUE(services.create({.name = "Velmorant",
                               .commandLine = serviceCommand,
                               .unreadableLevels = {{platform::serviceConfigServiceSidInfo, 5}}}));
  sim.machine.fail("QueryServiceConfigW", 1450, sim::When::once(), "VELMORANT");
  auto manager = sim.manager();
  auto service = platform::openService(manager, "Velmorant", platform::serviceAllAccess);
  ASSERT_TRUE(service.ok());
  EXPECT_EQ(codeOf(platform::queryServiceCommandLine(*service).error()), 1450u);
  EXPECT_TRUE(platform::queryServiceCommandLine(*service).ok());
  EXPECT_TRUE(platform::queryServiceConfig2(*service, platform::serviceConfigDescription).ok());
  EXPECT_EQ(codeOf(platform::queryServiceConfig2(*service, platform::serviceConfigServiceSidInfo)),
            5u);
  EXPECT_EQ(codeOf(platform::queryServiceConfig2(*service, 99)), 124u);
  ASSERT_TRUE(services.setLevelUnreadable("Velmorant", platform::serviceConfigServiceSidInfo, 0));
  EXPECT_TRUE(platform::queryServiceConfig2(*service, platform::serviceConfigServiceSidInfo).ok());
}

TEST(SimServices, RightsDependOnElevationAndTheHandle) {
  std::promise<std::vector<std::uint32_t>> codes;
  auto result = codes.get_future();
  Simulated sim;
  ASSERT_TRUE(sim.machine.services().create({.name = "Velmorant"}));
  sim.machine.registerProgram(toolPath, [&](const auto&) {
    std::vector<std::uint32_t> seen;
    auto manager = platform::openServiceManager(0x0001);
    if (!manager) return 1;
    seen.push_back(
        codeOf(platform::openService(*manager, "Velmorant", platform::serviceAllAccess).error()));
    auto reader = platform::openService(*manager, "Velmorant", 0x0001);
    seen.push_back(codeOf(reader.error()));
    if (reader) seen.push_back(codeOf(platform::deleteService(*reader)));
    seen.push_back(codeOf(platform::openService(*manager, "Velmor/ant", 0x0001).error()));
    codes.set_value(seen);
    return 0;
  });
  ASSERT_TRUE(sim.machine.run({.imagePath = toolPath, .token = {.elevated = false}}).ok());
  EXPECT_THAT(result.get(), ElementsAre(5u, 0u, 5u, 123u));
  EXPECT_TRUE(sim.machine.services().service("Velmorant").has_value());
}

TEST(SimServices, SnapshotShowsEachServiceAndItsState) {
  Simulated sim;
  auto services = sim.machine.services();
  ASSERT_TRUE(services.create({.name = "Velmorant", .commandLine = serviceCommand}));
  ASSERT_TRUE(
      services.create({.name = "VelmorantMonitor", .commandLine = "m.exe", .running = true}));
  const auto before = sim.machine.snapshot();
  ASSERT_TRUE(services.remove("Velmorant"));
  ASSERT_TRUE(services.remove("VelmorantMonitor"));
  const auto after = sim::diff(before, sim.machine.snapshot());
  EXPECT_THAT(after.removed,
              ElementsAre(std::string("service Velmorant [") + serviceCommand + "] stopped",
                          "service VelmorantMonitor [m.exe] running"));
  EXPECT_THAT(after.added,
              ElementsAre("service VelmorantMonitor [m.exe] running marked-for-deletion"));
}

TEST(SimProcesses, EnumerationListsRunningProcessesInTheMachinesOrder) {
  Simulated sim;
  const auto first = sim.startServiceProcess();
  const auto second = sim.startServiceProcess();
  const auto third = sim.startServiceProcess();
  ASSERT_TRUE(sim.machine.terminateProcess(second, 0));
  const auto host = sim.machine.hostProcessId();
  auto ids = platform::enumProcesses(1024);
  ASSERT_TRUE(ids.ok());
  EXPECT_THAT(*ids, ElementsAre(0u, host, first, third)) << "the idle process first, ended gone";
  auto few = platform::enumProcesses(2);
  ASSERT_TRUE(few.ok());
  EXPECT_THAT(*few, ElementsAre(0u, host));
  sim.machine.fail("EnumProcesses", 8, sim::When::once());
  EXPECT_EQ(codeOf(platform::enumProcesses(1024).error()), 8u);
}

TEST(SimProcesses, OpenFailsForTheIdleProcessTheProtectedAndTheVanished) {
  Simulated sim;
  const auto shielded = sim.startServiceProcess();
  const auto vanishing = sim.startServiceProcess();
  ASSERT_TRUE(sim.machine.processEditor().setProtected(shielded, true));
  EXPECT_EQ(codeOf(platform::openProcess(queryAndTerminate, 0).error()),
            platform::errorInvalidParameter);
  EXPECT_EQ(codeOf(platform::openProcess(queryAndTerminate, shielded).error()),
            platform::errorAccessDenied);
  EXPECT_TRUE(platform::openProcess(platform::processQueryLimitedInformation, shielded).ok());

  auto ids = platform::enumProcesses(1024);
  ASSERT_TRUE(ids.ok());
  sim.machine.at(
      "OpenProcess", [&] { sim.machine.terminateProcess(vanishing, 0); }, sim::When::once(),
      serviceImage);
  EXPECT_EQ(codeOf(platform::openProcess(queryAndTerminate, vanishing).error()),
            platform::errorInvalidParameter)
      << "ended between enumeration and open";
}

TEST(SimProcesses, ElevatedProcessesRefuseCallersWithoutElevation) {
  std::promise<std::vector<std::uint32_t>> codes;
  auto result = codes.get_future();
  Simulated sim;
  const auto elevated =
      sim.machine.startProcess({.imagePath = serviceImage, .token = {.elevated = true}});
  const auto plain = sim.startServiceProcess();
  ASSERT_TRUE(elevated.ok());
  sim.machine.registerProgram(toolPath, [&](const auto&) {
    codes.set_value({codeOf(platform::openProcess(queryAndTerminate, *elevated).error()),
                     codeOf(platform::openProcess(queryAndTerminate, plain).error())});
    return 0;
  });
  ASSERT_TRUE(sim.machine.run({.imagePath = toolPath}).ok());
  EXPECT_THAT(result.get(), ElementsAre(platform::errorAccessDenied, 0u));
}

TEST(SimProcesses, TerminationNeedsTheRightAndMayBeRefused) {
  Simulated sim;
  const auto stubborn = sim.startServiceProcess();
  const auto willing = sim.startServiceProcess();
  ASSERT_TRUE(sim.machine.processEditor().refuseTermination(stubborn, 5));
  auto handle = platform::openProcess(queryAndTerminate, stubborn);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(codeOf(platform::terminateProcess(*handle, 0)), 5u);
  EXPECT_TRUE(sim.machine.process(stubborn)->running());

  auto queryOnly = platform::openProcess(platform::processQueryLimitedInformation, willing);
  ASSERT_TRUE(queryOnly.ok());
  EXPECT_EQ(codeOf(platform::terminateProcess(*queryOnly, 0)), platform::errorAccessDenied);
  auto able = platform::openProcess(queryAndTerminate, willing);
  ASSERT_TRUE(able.ok());
  EXPECT_TRUE(platform::terminateProcess(*able, 0).ok());
  EXPECT_EQ(sim.machine.process(willing)->exitCode, 0u);
  EXPECT_TRUE(sim.machine.process(willing)->terminated);
  EXPECT_EQ(codeOf(platform::terminateProcess(*able, 0)), platform::errorAccessDenied)
      << "an ended process cannot be terminated";
}

TEST(SimProcesses, AnEndedProcessStaysOpenableWhileAHandleToItIsOpen) {
  Simulated sim;
  const auto process = sim.startServiceProcess();
  auto held = platform::openProcess(queryAndTerminate, process);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(*platform::processExitCode(*held), platform::stillActive);
  ASSERT_TRUE(sim.machine.terminateProcess(process, 9));

  auto again = platform::openProcess(queryAndTerminate, process);
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(codeOf(platform::terminateProcess(*again, 0)), platform::errorAccessDenied);
  EXPECT_EQ(*platform::processExitCode(*again), 9u);
  EXPECT_EQ(sim.machine.process(process)->exitCode, 9u) << "the failed termination changed nothing";
  auto terminateOnly = platform::openProcess(platform::processTerminate, process);
  ASSERT_TRUE(terminateOnly.ok());
  EXPECT_EQ(codeOf(platform::processExitCode(*terminateOnly).error()), platform::errorAccessDenied);

  held->reset();
  again->reset();
  terminateOnly->reset();
  EXPECT_EQ(codeOf(platform::openProcess(queryAndTerminate, process).error()),
            platform::errorInvalidParameter)
      << "with its last handle closed the id names nothing";
}

TEST(SimProcesses, LocalSystemOpensForTerminationOnlyWithTheDebugPrivilege) {
  Simulated sim;
  const auto system = sim.machine.startProcess(
      {.imagePath = serviceImage,
       .token = {.elevated = true, .account = std::string(sim::localSystemAccount)}});
  ASSERT_TRUE(system.ok());
  const auto shielded = sim.startServiceProcess();
  ASSERT_TRUE(sim.machine.processEditor().setProtected(shielded, true));
  const auto host = sim.machine.hostProcessId();

  EXPECT_EQ(codeOf(platform::openProcess(queryAndTerminate, *system).error()),
            platform::errorAccessDenied);
  EXPECT_TRUE(platform::openProcess(platform::processQueryLimitedInformation, *system).ok());
  EXPECT_FALSE(sim.machine.processEditor().privilegeEnabled(host, platform::debugPrivilege));

  EXPECT_EQ(codeOf(platform::enablePrivilege("SeNoSuchPrivilege")), 1313u);
  sim.machine.fail("AdjustTokenPrivileges", 8, sim::When::once());
  EXPECT_EQ(codeOf(platform::enablePrivilege(platform::debugPrivilege)), 8u);
  EXPECT_TRUE(platform::enablePrivilege("sedebugprivilege").ok()) << "names in any letter case";
  EXPECT_TRUE(sim.machine.processEditor().privilegeEnabled(host, platform::debugPrivilege));
  EXPECT_TRUE(platform::openProcess(queryAndTerminate, *system).ok());
  EXPECT_EQ(codeOf(platform::openProcess(queryAndTerminate, shielded).error()),
            platform::errorAccessDenied)
      << "protection holds against the privilege";
}

TEST(SimProcesses, ATokenWithoutElevationCannotEnableTheDebugPrivilege) {
  std::promise<std::vector<std::uint32_t>> codes;
  auto result = codes.get_future();
  Simulated sim;
  const auto system = sim.machine.startProcess(
      {.imagePath = serviceImage,
       .token = {.elevated = true, .account = std::string(sim::localSystemAccount)}});
  ASSERT_TRUE(system.ok());
  sim.machine.registerProgram(toolPath, [&](const auto&) {
    codes.set_value({codeOf(platform::enablePrivilege(platform::debugPrivilege)),
                     codeOf(platform::enablePrivilege("SeShutdownPrivilege")),
                     codeOf(platform::openProcess(queryAndTerminate, *system).error())});
    return 0;
  });
  ASSERT_TRUE(sim.machine.run({.imagePath = toolPath}).ok());
  EXPECT_THAT(result.get(),
              ElementsAre(platform::errorNotAllAssigned, 0u, platform::errorAccessDenied));
}

TEST(SimProcesses, ImagePathAndCommandLineAsAnotherProcessReadsThem) {
  Simulated sim;
  const auto process = sim.startServiceProcess();
  auto handle = platform::openProcess(queryAndTerminate, process);
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(*platform::queryProcessImagePath(*handle), serviceImage);
  EXPECT_EQ(*platform::queryProcessCommandLine(*handle), serviceCommand);

  auto editor = sim.machine.processEditor();
  ASSERT_TRUE(editor.setCommandLine(process, "powershell.exe -File a.ps1\0 b"s));
  EXPECT_EQ(*platform::queryProcessCommandLine(*handle), "powershell.exe -File a.ps1")
      << "ends at a NUL";
  // 16 bytes of UNICODE_STRING, the text and its NUL must fit into 131,072 bytes.
  ASSERT_TRUE(editor.setCommandLine(process, std::string(65527, 'x')));
  EXPECT_TRUE(platform::queryProcessCommandLine(*handle).ok());
  ASSERT_TRUE(editor.setCommandLine(process, std::string(65528, 'x')));
  EXPECT_EQ(codeOf(platform::queryProcessCommandLine(*handle).error()), 24u);

  sim.machine.fail("QueryFullProcessImageNameW", 31, sim::When::once(), serviceImage);
  EXPECT_EQ(codeOf(platform::queryProcessImagePath(*handle).error()), 31u);
}

TEST(SimDrives, TypesOfRootsOnly) {
  Simulated sim;
  auto files = sim.machine.fileSystem();
  ASSERT_TRUE(files.addVolume('E', sim::DriveType::removable, 1));
  ASSERT_TRUE(files.addVolume('N', sim::DriveType::remote, 2));
  ASSERT_TRUE(files.addVolume('R', sim::DriveType::cdrom, 3));
  ASSERT_TRUE(files.setVolumeReady('E', false));
  struct Case {
    const char* root;
    std::uint32_t type;
  };
  for (const auto& test :
       {Case{"C:\\", platform::driveFixed}, Case{"c:\\", platform::driveFixed},
        Case{"E:\\", platform::driveRemovable}, Case{"N:\\", platform::driveRemote},
        Case{"R:\\", platform::driveCdrom}, Case{"Q:\\", platform::driveNoRootDir},
        Case{"C:\\Windows\\", platform::driveNoRootDir},
        Case{"\\\\server\\share\\", platform::driveNoRootDir}}) {
    EXPECT_EQ(platform::driveType(test.root), test.type) << test.root;
  }
}

}  // namespace
