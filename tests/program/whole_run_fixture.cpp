#include "whole_run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string_view>

#include "platform/clock.h"
#include "platform/sim/power_shell_program.h"
#include "platform/sim/service_control_program.h"
#include "platform/sim/service_editor.h"
#include "support/standard/standard_machine.h"
#include "program/main_windows.h"
#include "program/policy_restore_windows.h"
#include "program/quick_support_cleanup_windows.h"
#include "program/receipt_windows.h"
#include "program/removal_marker_windows.h"
#include "support/receipt_server.h"

namespace whole_run {
namespace {

using namespace std::chrono_literals;

constexpr const char* token = "W0le-Run-T0ken-0f-th1s-d3v1c3-f0r-sweeps-42";
static_assert(std::char_traits<char>::length(token) == program::receiptTokenLength);
constexpr const char* policyFolder = "C:\\ProgramData\\Velmorant\\update-policy";
constexpr const char* auKey = "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";
constexpr const char* productExe = "C:\\Program Files\\Velmorant\\Velmorant.exe";
constexpr const char* monitorExe = "C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe";
constexpr const char* kelvaraExe = "C:\\Program Files\\Kelvara Office\\kelvara.exe";
constexpr const char* quickLocal = "C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid";
constexpr const char* quickRoaming = "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid";
constexpr const char* claim = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One server for the whole test program: starting one takes longer than a whole run.
test_support::ReceiptServer& server() {
  static const auto started = [] {
    auto made = std::make_unique<test_support::ReceiptServer>(
        std::vector<std::string>{program::managementServer().hostAscii});
    made->answer("ok");
    return made;
  }();
  return *started;
}

sim::NetworkOptions routeToServer() {
  return {{{program::managementServer().hostAscii, 443, server().port()}}, server().caPem()};
}

std::string enrollment() {
  return std::string(R"({"Endpoint":"https://)") + program::managementServer().host +
         R"(/monitor/v1/metrics","Token":")" + token + R"("})";
}

std::string in(std::string_view folder, std::string_view name) {
  return std::string(folder) + "\\" + std::string(name);
}

void seedServicesAndProcesses(sim::Machine& machine) {
  auto processes = machine.processEditor();
  auto services = machine.services();
  const auto productService = processes.addIdleProcess(productExe);
  const auto monitorService = processes.addIdleProcess(monitorExe);
  const auto otherService = processes.addIdleProcess(kelvaraExe);
  EXPECT_TRUE(services.create({.name = "Velmorant",
                               .commandLine = "\"" + std::string(productExe) + "\" --service",
                               .running = true,
                               .processId = productService}));
  EXPECT_TRUE(services.create({.name = "VelmorantMonitor",
                               .commandLine = "\"" + std::string(monitorExe) + "\"",
                               .running = true,
                               .processId = monitorService}));
  // A service whose name resembles the product's, with another program's image.
  EXPECT_TRUE(services.create({.name = "VelmorantUpdateHelper",
                               .commandLine = "\"" + std::string(kelvaraExe) + "\" --service",
                               .running = true,
                               .processId = otherService}));
  // The product's tray program and the technician app, running in the user's session; and a
  // bystander.
  (void)processes.addIdleProcess(productExe);
  (void)processes.addIdleProcess(
      "C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe");
  (void)processes.addIdleProcess(kelvaraExe);
}

void seedQuickSupportData(sim::Machine& machine) {
  auto files = machine.fileSystem();
  EXPECT_TRUE(files.writeFile(in(in(quickLocal, "claims"), claim), std::string(claim) + "\r\n"));
  EXPECT_TRUE(files.writeFile(in(in(quickRoaming, "log"), "Velmorant-Zadazirorid.log"), "log"));
  EXPECT_TRUE(files.writeFile(in(in(quickRoaming, "config"), program::configNames[0]), "toml"));
}

// The policy the product set (updates off) with its backup of the values it replaced.
void seedUpdatePolicy(sim::Machine& machine) {
  auto files = machine.fileSystem();
  EXPECT_TRUE(files.writeFile(
      in(policyFolder, program::policyBackupName),
      R"({"Version":1,"Values":{"NoAutoUpdate":{"Exists":false},"AUOptions":{"Exists":false}}})"));
  EXPECT_TRUE(files.writeFile(in(policyFolder, program::policyStateName),
                              R"({"Version":1,"Mode":"disabled"})"));
  EXPECT_TRUE(machine.registry().setDword(auKey, "NoAutoUpdate", 1));
}

constexpr std::pair<const char*, const char*> canaryFiles[] = {
    {"C:\\Kanarienvogel\\Tagebuch.txt", "nur meins"},
    {"C:\\Kanarienvogel\\Velmorant.exe", "MZ a copy the user keeps"},
    {"C:\\Kanarienvogel\\Tief\\monitor.json", "{}"},
    {"C:\\Kanarienvogel\\Tief\\Velmorant-Entfernung-0123456789abcdef0123456789abcdef.pending",
     "looks like quarantine"},
};

// Links inside the product's own trees that lead out into the canary tree, and registry entries
// that merely resemble the product's.
void seedLinksAndLookalikes(sim::Machine& machine) {
  auto files = machine.fileSystem();
  for (const auto& [path, bytes] : canaryFiles) EXPECT_TRUE(files.writeFile(path, bytes));
  EXPECT_TRUE(files.createJunction("C:\\Program Files\\Velmorant\\Daten", canaryRoot));
  EXPECT_TRUE(files.createJunction("C:\\ProgramData\\Velmorant-Uninstall\\Protokolle", canaryRoot));
  EXPECT_TRUE(files.createJunction(
      "C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\Daten", canaryRoot));
  EXPECT_TRUE(files.createSymbolicLink("C:\\Users\\u1\\AppData\\Local\\Velmorant\\Tief",
                                       "C:\\Kanarienvogel\\Tief", true));
  EXPECT_TRUE(
      files.createSymbolicLink("C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev\\alt.json",
                               "C:\\Kanarienvogel\\Tagebuch.txt", false));
  auto registry = machine.registry();
  const std::string run = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_TRUE(registry.setString(run, "VelmorantRemoteStatusAlt",
                                 "\"C:\\Kanarienvogel\\Velmorant.exe\" --status"));
  EXPECT_TRUE(registry.setString(
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev Tools",
      "UninstallString", "\"C:\\Program Files\\Velmorant Tools\\uninstall.exe\""));
  EXPECT_TRUE(registry.setString("HKLM\\SOFTWARE\\Classes\\ostrelremote-alt\\shell\\open\\command",
                                 "", "\"C:\\Kanarienvogel\\Velmorant.exe\" \"%1\""));
  EXPECT_TRUE(registry.setString("HKLM\\SOFTWARE\\Velmorant Tools", "Version", "1.0"));
}

void seed(sim::Machine& machine) {
  standard::setUpStandardMachine(machine);
  standard::installProduct(
      machine,
      {.unified = true, .allPrograms = true, .signedOffUser = true, .enrollment = enrollment()});
  standard::addBystanders(machine);
  seedServicesAndProcesses(machine);
  seedQuickSupportData(machine);
  seedUpdatePolicy(machine);
  seedLinksAndLookalikes(machine);
}

// A program file moved aside for deletion at the next restart: its name is random.
bool quarantined(const std::string& line) {
  static const std::regex pending(
      R"(^file C:\\Program Files[^ ]*\\Velmorant-Entfernung-[0-9a-f]{32}\.pending .*)",
      std::regex::icase);
  return std::regex_match(line, pending);
}

// What a failure left of a URL handler of the plan under its marker name, which unregistered it
// before its erase began: the next run erases it without asking for a command.
bool handlerUnderMarker(const std::string& line) {
  static const std::regex marker(
      R"(^(key|value|link) .*\\(Classes|UsrClass\.dat)\\ostrel(remote|tech)\.Velmorant-Entfernung-[0-9a-f]{32}([\\ ].*)?$)",
      std::regex::icase);
  return std::regex_match(line, marker);
}

// A service of the plan that stopped, or was marked for deletion, but is not gone yet.
bool partlyRemovedService(const std::string& line, const std::vector<std::string>& removed) {
  if (!line.starts_with("service ")) return false;
  const auto end = line.find("] ");
  if (end == std::string::npos) return false;
  const std::string_view item(line.data(), end + 2);
  return std::any_of(removed.begin(), removed.end(),
                     [&](const std::string& gone) { return gone.starts_with(item); });
}

// Lines of `lines` missing from `allowed` (both sorted), each surplus copy counted.
std::vector<std::string> surplus(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& allowed) {
  std::vector<std::string> extra;
  std::set_difference(lines.begin(), lines.end(), allowed.begin(), allowed.end(),
                      std::back_inserter(extra));
  return extra;
}

}  // namespace

// Shared with the programs' threads, which may outlive a run.
struct WholeRun::Stall {
  std::mutex mutex;
  std::string image;
  std::uint64_t occurrence = 0;
  std::uint64_t starts = 0;

  // Whether this start of `image` is the one to stall.
  bool now(const std::string& started) {
    std::lock_guard lock(mutex);
    if (started != image) return false;
    return ++starts == occurrence;
  }
};

WholeRun::WholeRun(Mode mode, sim::DeletionSemantics deletion)
    : mode_(mode),
      deletion_(deletion),
      timings_{.workerTimeLimit = 20s,
               .workerGrace = 200ms,
               .scriptDeadline = 1s,
               .removalPause = 1ms,
               .scStopDeadline = 100ms,
               .serviceVerifyTimeout = 300ms,
               .serviceVerifyPoll = 20ms},
      network_(routeToServer()),
      stall_(std::make_shared<Stall>()) {
  machine_.addressDrawnNames(std::string(program::removalMarkerPrefix));
  seed(machine_);
  machine_.fileSystem().setDeletionSemantics(deletion);
  const auto stalling = [stall = stall_](std::string image, sim::Program program) {
    return [stall, image, program](const std::vector<std::string>& arguments) {
      if (stall->now(image)) {
        platform::sleepFor(std::chrono::hours(24));
        return 1;
      }
      return program(arguments);
    };
  };
  machine_.registerProgram(sim::serviceControlProgram,
                           stalling(sim::serviceControlProgram, sim::serviceControlMain));
  machine_.registerProgram(sim::powerShellProgram,
                           stalling(sim::powerShellProgram, sim::ScriptedPowerShell({}).program()));
  machine_.registerProgram(programImage, [this](const std::vector<std::string>& arguments) {
    return program::programMain(arguments, stages_, timings_);
  });
  machine_.setBoxResponder(
      [](const sim::BoxRecord& box) { return (box.flags & 0x4) != 0 ? 6 : 1; });
  seeded_ = machine_.snapshot();
  for (const auto& path : standard::bystanderFiles()) {
    untouchable_.emplace_back(path, machine_.fileSystem().contents(path).value_or("(missing)"));
  }
  for (const auto& [path, bytes] : canaryFiles) untouchable_.emplace_back(path, bytes);
}

WholeRun::~WholeRun() = default;

void WholeRun::stallChild(const std::string& image, std::uint64_t occurrence) {
  std::lock_guard lock(stall_->mutex);
  stall_->image = image;
  stall_->occurrence = occurrence;
  stall_->starts = 0;
}

Outcome WholeRun::start() {
  Outcome outcome;
  server().answer("ok");
  const std::size_t boxesBefore = machine_.boxes().size();
  const std::size_t startsBefore = machine_.shellExecutions().size();
  machine_.recordCalls();
  sim::ProcessOptions options{.imagePath = programImage,
                              .workingDirectory = "C:\\Users\\u1\\Downloads",
                              .token = {.elevated = false}};
  if (mode_ == Mode::unattended) {
    options.arguments = {"--unattended"};
    options.token.elevated = true;
    options.console = false;
    options.windowStationVisible = false;
  }
  auto user = machine_.run(std::move(options), 60s);
  EXPECT_TRUE(user) << user.error().text();
  if (!user) return outcome;
  outcome.exitCode = user->exitCode.value_or(99);
  outcome.console = user->transcript();
  if (mode_ == Mode::unattended) {
    for (const auto& process : machine_.processes()) {
      if (process.parentId == user->id && process.commandLine.ends_with(" --worker")) {
        outcome.workerOutput = process.standardOutput();
      }
    }
  }
  const auto starts = machine_.shellExecutions();
  for (std::size_t i = startsBefore; i < starts.size(); ++i) {
    if (!starts[i].startedProcessId) continue;
    (void)machine_.waitForExit(*starts[i].startedProcessId, 60s);
    const auto elevated = machine_.process(*starts[i].startedProcessId);
    if (!elevated) continue;
    outcome.exitCode = elevated->exitCode.value_or(99);
    outcome.console = elevated->transcript();
    for (const auto& process : machine_.processes()) {
      if (process.parentId == elevated->id && process.commandLine.ends_with(" --worker")) {
        outcome.workerOutput = process.standardOutput();
      }
    }
  }
  for (const auto& process : machine_.processes()) {
    if (process.parentId != 0 || process.imagePath == programImage) {
      EXPECT_TRUE(machine_.waitForExit(process.id, 30s)) << process.commandLine << " still runs";
    }
  }
  const auto boxes = machine_.boxes();
  outcome.boxes.assign(boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore), boxes.end());
  outcome.changes = sim::diff(seeded_, machine_.snapshot());
  outcome.calls = machine_.recordedCalls();
  outcome.receipts = server().requests().size();
  return outcome;
}

bool WholeRun::deploymentLogLine(const std::string& line) {
  return line.starts_with("file C:\\Windows\\Logs\\Ostrel-Dizuza-Davev-entfernen.log ") ||
         line.starts_with("file C:\\Windows\\Logs\\Ostrel-Dizuza-Davev-entfernen.log.1 ");
}

std::vector<std::string> WholeRun::outsideThePlan(const sim::SnapshotDiff& changes) {
  const Outcome& plan = reference(mode_, deletion_);
  std::vector<std::string> outside;
  for (auto& line : surplus(changes.added, plan.changes.added)) {
    if (mode_ == Mode::unattended && deploymentLogLine(line)) continue;
    if (!quarantined(line) && !handlerUnderMarker(line) &&
        !partlyRemovedService(line, plan.changes.removed)) {
      outside.push_back("+ " + line);
    }
  }
  for (auto& line : surplus(changes.removed, plan.changes.removed)) outside.push_back("- " + line);
  for (const auto& [path, bytes] : untouchable_) {
    const auto now = machine_.fileSystem().contents(path);
    if (now != bytes) outside.push_back("changed: " + path);
  }
  return outside;
}

std::vector<std::string> WholeRun::leftToRemove(const sim::SnapshotDiff& changes) const {
  return surplus(reference(mode_, deletion_).changes.removed, changes.removed);
}

void WholeRun::expectSettled() {
  for (const auto& process : machine_.processes()) {
    if (process.imagePath == programImage || process.parentId != 0) {
      EXPECT_FALSE(process.running()) << process.commandLine << " still runs";
    }
  }
}

const Outcome& WholeRun::reference(Mode mode, sim::DeletionSemantics deletion) {
  // Entries of a map stay where they are, so each reference lives as long as the test program.
  static std::mutex guard;
  static std::map<std::pair<Mode, sim::DeletionSemantics>, Outcome> outcomes;
  std::lock_guard lock(guard);
  auto found = outcomes.find({mode, deletion});
  if (found == outcomes.end()) {
    WholeRun run(mode, deletion);
    Outcome outcome = run.start();
    run.expectSettled();
    found = outcomes.emplace(std::pair(mode, deletion), std::move(outcome)).first;
  }
  return found->second;
}

}  // namespace whole_run
