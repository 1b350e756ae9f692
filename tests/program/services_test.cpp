// Service removal: only a service whose configured program is a planned product executable of the
// expected name is stopped and deleted; everything else is reported and left unchanged; the
// final verification polls until the services are gone or its time is up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/services.h"
#include "platform/sim/machine.h"
#include "program/services_windows.h"
#include "program/stages.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::uint32_t accessDenied = 5;
constexpr const char* velmorantExe = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* ostrelExe = "C:\\Program Files\\Ostrel Dizuza Davev\\Ostrel Dizuza Davev.exe";
constexpr const char* monitorExe = "C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe";

program::Layout planned() {
  program::Layout layout;
  layout.programRoots = {"C:\\Program Files"};
  layout.programData = "C:\\ProgramData";
  layout.systemDir = "C:\\Windows\\System32";
  layout.images = {velmorantExe, ostrelExe, monitorExe};
  return layout;
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(ServiceImage, NeedsAPlannedImageWithTheServicesFileName) {
  const auto layout = planned();
  struct Case {
    const char* service;
    std::vector<std::string> arguments;
    bool confirmed;
  };
  const std::vector<Case> cases = {
      {"Velmorant", {velmorantExe, "--service"}, true},
      {"Velmorant", {ostrelExe}, true},
      {"Ostrel Dizuza Davev", {velmorantExe}, true},
      {"Ostrel Dizuza Davev", {ostrelExe, "--service"}, true},
      {"VelmorantMonitor", {monitorExe}, true},
      {"VelmorantMonitor", {velmorantExe, "--service"}, false},
      {"Velmorant", {monitorExe}, false},
      {"Velmorant", {"C:\\PROGRAM FILES\\VELMORANT\\VELMORANT.EXE"}, true},
      {"Velmorant", {"C:\\Program Files\\Velmorant\\..\\Velmorant\\.\\Velmorant.exe"}, true},
      {"Velmorant", {"c:/program files/velmorant/velmorant.exe"}, true},
      // The right name outside the plan; the unquoted path split at its blank.
      {"Velmorant", {"D:\\Velmorant\\Velmorant.exe"}, false},
      {"Velmorant", {"C:\\Program", "Files\\Velmorant\\Velmorant.exe"}, false},
      {"Velmorant", {}, false},
      // Only the first argument counts.
      {"Velmorant", {"C:\\Tools\\x.exe", velmorantExe}, false},
      // Service names are exact.
      {"velmorant", {velmorantExe}, false},
      {"VelmorantMonitor2", {monitorExe}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program::serviceImage(c.service, c.arguments, layout), c.confirmed)
        << c.service << " " << (c.arguments.empty() ? "(none)" : c.arguments.front());
  }
}

TEST(Hidden, PreparesAHiddenChildInTheProgramsFolder) {
  base::Context deadline;
  auto options =
      program::hidden(deadline, "C:\\Windows\\System32\\sc.exe", {"stop", "Ostrel Dizuza Davev"});
  EXPECT_EQ(options.program, "C:\\Windows\\System32\\sc.exe");
  EXPECT_THAT(options.arguments, ElementsAre("stop", "Ostrel Dizuza Davev"));
  EXPECT_EQ(options.workingDirectory, "C:\\Windows\\System32");
  EXPECT_TRUE(options.hideWindow);
  EXPECT_TRUE(options.ownConsole);
  EXPECT_EQ(options.context, &deadline);
  EXPECT_EQ(options.waitDelay, 1s);
}

platform::ServiceManagerHandle connect() {
  auto connection = platform::openServiceManager(platform::scManagerAllAccess);
  EXPECT_TRUE(connection) << connection.error().text();
  return connection ? std::move(*connection) : platform::ServiceManagerHandle();
}

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::ServiceEditor services = machine.services();
  platform::ServiceManagerHandle connection = connect();
  program::Layout layout = planned();
  program::Timings timings = [] {
    program::Timings fast;
    fast.scStopDeadline = 100ms;
    fast.serviceVerifyTimeout = 300ms;
    fast.serviceVerifyPoll = 20ms;
    return fast;
  }();

  void install(const std::string& name, const std::string& commandLine, bool running = true) {
    ASSERT_TRUE(services.create({.name = name, .commandLine = commandLine, .running = running}));
  }
};

std::vector<std::string> errorLines(const base::Error& error) {
  std::vector<std::string> lines;
  for (const auto& child : error.children()) lines.push_back(child.text());
  return lines;
}

TEST(RemoveServices, StopsAndDeletesConfirmedServices) {
  Simulated simulated;
  ASSERT_TRUE(simulated.services.create({.name = "Velmorant",
                                         .commandLine = quoted(velmorantExe) + " --service",
                                         .running = true,
                                         .stopTime = 250ms}));
  simulated.install("VelmorantMonitor", quoted(monitorExe), false);
  simulated.install("Ostrel Dizuza Davev", quoted(ostrelExe));
  // sc.exe returns while the service is still stopping: the deletion only marks it.
  std::optional<sim::ServiceState> deleted;
  simulated.machine.at(
      "DeleteService", [&] { deleted = simulated.services.service("Velmorant"); },
      sim::When::once(), "Velmorant");
  simulated.timings.serviceVerifyTimeout = 5s;

  EXPECT_FALSE(
      program::removeServices(simulated.connection, simulated.layout, simulated.timings).failed());
  for (const char* name : {"Velmorant", "VelmorantMonitor", "Ostrel Dizuza Davev"}) {
    // A name with blanks reaches sc.exe as one argument.
    EXPECT_EQ(simulated.services.stopRequests(name), 1u) << name;
  }
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->stopPending);
  EXPECT_FALSE(simulated.services.service("VelmorantMonitor"));

  EXPECT_FALSE(program::verifyServices(simulated.connection, simulated.timings).failed());
  EXPECT_TRUE(simulated.services.all().empty());
  EXPECT_GE(simulated.machine.calls("Sleep"), 1u) << "the check waited for the stopping one";
}

TEST(RemoveServices, AServiceStillStoppingWhenTheCheckEndsIsReported) {
  Simulated simulated;
  ASSERT_TRUE(simulated.services.create(
      {.name = "Velmorant", .commandLine = quoted(velmorantExe), .running = true, .stopTime = 5s}));
  EXPECT_FALSE(
      program::removeServices(simulated.connection, simulated.layout, simulated.timings).failed());
  EXPECT_EQ(program::verifyServices(simulated.connection, simulated.timings).text(),
            "Dienst noch vorhanden oder zur Löschung vorgemerkt: [Velmorant]");
}

TEST(RemoveServices, LeavesUnconfirmedServicesUnchanged) {
  Simulated simulated;
  // Unquoted, the path splits at its blank.
  simulated.install("Velmorant", std::string(velmorantExe) + " --service");
  simulated.install("VelmorantMonitor", quoted(velmorantExe) + " --service");
  simulated.install("Ostrel Dizuza Davev", "");
  simulated.install("Unbeteiligt", quoted(velmorantExe));
  const auto before = simulated.services.all();

  auto error = program::removeServices(simulated.connection, simulated.layout, simulated.timings);
  EXPECT_THAT(errorLines(error),
              ElementsAre("Dienst Velmorant: Programmpfad nicht bestätigt",
                          "Dienst VelmorantMonitor: Programmpfad nicht bestätigt",
                          "Dienst Ostrel Dizuza Davev: Programmpfad nicht bestätigt"));
  const auto after = simulated.services.all();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_TRUE(after[i].running);
    EXPECT_FALSE(after[i].markedForDeletion);
    EXPECT_EQ(after[i].openHandles, 0u);
    EXPECT_EQ(simulated.services.stopRequests(after[i].name), 0u);
  }
}

TEST(RemoveServices, AnUnreadableConfigurationLevelLeavesTheServiceUnconfirmed) {
  for (const auto level :
       {platform::serviceConfigDescription, platform::serviceConfigDelayedAutoStartInfo,
        platform::serviceConfigServiceSidInfo}) {
    Simulated simulated;
    simulated.install("Velmorant", quoted(velmorantExe));
    ASSERT_TRUE(simulated.services.setLevelUnreadable("Velmorant", level, accessDenied));
    auto error = program::removeServices(simulated.connection, simulated.layout, simulated.timings);
    EXPECT_THAT(errorLines(error), ElementsAre("Dienst Velmorant: Programmpfad nicht bestätigt"))
        << level;
    EXPECT_TRUE(simulated.services.service("Velmorant")->running);
  }
}

TEST(RemoveServices, ACommandLineThatCannotBeSplitLeavesTheServiceUnconfirmed) {
  Simulated simulated;
  simulated.install("Velmorant", quoted(velmorantExe) + std::string(1, '\0') + " --service");
  auto error = program::removeServices(simulated.connection, simulated.layout, simulated.timings);
  EXPECT_THAT(errorLines(error), ElementsAre("Dienst Velmorant: Programmpfad nicht bestätigt"));
  EXPECT_TRUE(simulated.services.service("Velmorant")->running);
}

TEST(RemoveServices, DoesNothingWhenNoServiceExists) {
  Simulated simulated;
  const auto processes = simulated.machine.processes().size();
  EXPECT_FALSE(
      program::removeServices(simulated.connection, simulated.layout, simulated.timings).failed());
  EXPECT_FALSE(program::verifyServices(simulated.connection, simulated.timings).failed());
  EXPECT_EQ(simulated.machine.processes().size(), processes);
}

TEST(RemoveServices, SkipsAServiceAlreadyMarkedAndCollectsOtherOpenFailures) {
  Simulated simulated;
  simulated.install("Velmorant", quoted(velmorantExe));
  ASSERT_TRUE(simulated.services.remove("Velmorant"));  // running: only marked
  simulated.install("VelmorantMonitor", quoted(monitorExe));
  simulated.install("Ostrel Dizuza Davev", quoted(ostrelExe));
  simulated.machine.fail("OpenServiceW", accessDenied, sim::When::once(), "VelmorantMonitor");

  auto error = program::removeServices(simulated.connection, simulated.layout, simulated.timings);
  ASSERT_EQ(error.children().size(), 1u) << error.text();
  EXPECT_EQ(error.children()[0].ownWindowsCode(), accessDenied);
  EXPECT_EQ(simulated.services.stopRequests("Velmorant"), 0u);
  EXPECT_FALSE(simulated.services.service("VelmorantMonitor")->markedForDeletion);
  EXPECT_TRUE(simulated.services.service("Ostrel Dizuza Davev")->markedForDeletion);
}

TEST(RemoveServices, DeletesAServiceWhoseStopHangsAndTheCheckReportsIt) {
  Simulated simulated;
  simulated.install("VelmorantMonitor", quoted(monitorExe));
  ASSERT_TRUE(simulated.services.setStopResponse("VelmorantMonitor", sim::StopResponse::hangs));
  simulated.install("Ostrel Dizuza Davev", quoted(ostrelExe));
  ASSERT_TRUE(
      simulated.services.setStopResponse("Ostrel Dizuza Davev", sim::StopResponse::refuses));

  EXPECT_FALSE(
      program::removeServices(simulated.connection, simulated.layout, simulated.timings).failed());
  for (const char* name : {"VelmorantMonitor", "Ostrel Dizuza Davev"}) {
    auto state = simulated.services.service(name);
    ASSERT_TRUE(state) << name;
    EXPECT_TRUE(state->markedForDeletion) << name;
    EXPECT_EQ(state->openHandles, 0u) << name;
  }
  // The hanging sc.exe was terminated at its deadline.
  EXPECT_TRUE(simulated.machine.waitUntilIdle(5s));

  const auto opensBefore = simulated.machine.calls("OpenServiceW");
  auto error = program::verifyServices(simulated.connection, simulated.timings);
  EXPECT_EQ(error.text(),
            "Dienst noch vorhanden oder zur Löschung vorgemerkt: [VelmorantMonitor Ostrel Dizuza "
            "Davev]");
  // Polled: more than one pass over the three names.
  EXPECT_GT(simulated.machine.calls("OpenServiceW") - opensBefore, 6u);
}

TEST(RemoveServices, CollectsAFailedDeletion) {
  Simulated simulated;
  simulated.install("Velmorant", quoted(velmorantExe), false);
  simulated.install("VelmorantMonitor", quoted(monitorExe), false);
  simulated.machine.fail("DeleteService", accessDenied, sim::When::once());
  auto error = program::removeServices(simulated.connection, simulated.layout, simulated.timings);
  ASSERT_EQ(error.children().size(), 1u) << error.text();
  EXPECT_EQ(error.children()[0].ownWindowsCode(), accessDenied);
  EXPECT_TRUE(simulated.services.service("Velmorant"));
  EXPECT_FALSE(simulated.services.service("VelmorantMonitor"));
}

TEST(VerifyServices, EndsWhenTheLastServiceIsGone) {
  Simulated simulated;
  simulated.install("Velmorant", quoted(velmorantExe));
  ASSERT_TRUE(simulated.services.remove("Velmorant"));
  simulated.timings.serviceVerifyTimeout = 60s;
  // The service stops during the second pause.
  simulated.machine.at(
      "Sleep", [&] { simulated.services.setRunning("Velmorant", false); }, sim::When::onCall(2));
  EXPECT_FALSE(program::verifyServices(simulated.connection, simulated.timings).failed());
  EXPECT_EQ(simulated.machine.calls("Sleep"), 2u);
}

TEST(VerifyServices, CountsEveryFailedOpenButNotFoundAsRemaining) {
  Simulated simulated;
  simulated.install("Velmorant", quoted(velmorantExe), false);
  simulated.machine.fail("OpenServiceW", accessDenied, sim::When::always(), "Ostrel Dizuza Davev");
  simulated.timings.serviceVerifyTimeout = 0s;
  auto error = program::verifyServices(simulated.connection, simulated.timings);
  EXPECT_EQ(error.text(),
            "Dienst noch vorhanden oder zur Löschung vorgemerkt: [Velmorant Ostrel Dizuza Davev]");
  EXPECT_EQ(simulated.services.service("Velmorant")->openHandles, 0u);
}

TEST(ProgramStages, BindServiceRemovalProcessTerminationAndVerification) {
  Simulated simulated;
  simulated.install("Velmorant", quoted(velmorantExe));
  const program::Stages stages;
  EXPECT_FALSE(
      stages.removeServices(simulated.layout, simulated.connection, simulated.timings).failed());
  EXPECT_FALSE(stages.stopClients(simulated.layout).failed());
  EXPECT_FALSE(stages.verifyServices(simulated.connection, simulated.timings).failed());
  EXPECT_FALSE(simulated.services.service("Velmorant"));
}

}  // namespace
