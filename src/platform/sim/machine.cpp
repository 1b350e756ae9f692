#include "platform/sim/machine.h"

#include <mutex>
#include <utility>

#include "base/command_line.h"
#include "base/format.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"
#include "platform/sim/machine_state.h"
#include "platform/sim/service_control_program.h"

namespace sim {
namespace {

// Exit code of the processes still running when the machine is taken down.
constexpr std::uint32_t shutdownExitCode = 1;

// A job that whoever started the process holds open: it outlives every handle the simulated
// processes close.
std::uint64_t createOuterJob(MachineState& state, std::uint32_t limitFlags) {
  const auto job = state.jobs.create();
  state.jobs.addHandle(job);
  (void)state.jobs.setExtendedLimits(job, platform::jobObjectExtendedLimitInformationClass,
                                     platform::jobObjectExtendedLimitInformationSize, limitFlags);
  return job;
}

}  // namespace

ProcessOptions hostProcessDefaults() {
  ProcessOptions host;
  host.imagePath = "C:\\Tests\\tests.exe";
  host.workingDirectory = "C:\\Tests";
  host.token.elevated = true;
  host.console = false;
  return host;
}

Machine::Machine(MachineOptions options) : state_(std::make_shared<MachineState>()) {
  state_->nestedJobs = options.nestedJobs;
  state_->registryRename = options.registryRename;
  state_->processIdImageNames = options.processIdImageNames;
  const ProcessOptions& host = options.host;
  ProcessInfo info;
  auto commandLine = base::composeCommandLine(host.imagePath, host.arguments);
  info.commandLine = commandLine ? *commandLine : host.imagePath;
  info.imagePath = host.imagePath;
  info.workingDirectory = host.workingDirectory;
  info.token = host.token;
  info.console = host.console;
  info.consoleId = state_->consoles.create(true);
  info.windowStationVisible = host.windowStationVisible;
  if (host.insideJob) info.jobs.push_back(createOuterJob(*state_, host.outerJobLimitFlags));
  Process& process = state_->processes.add(std::move(info));
  process.input = host.standardInput;
  state_->host = &process;
  installServiceControlProgram(*state_);
}

Machine::~Machine() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    for (Process* process : state_->processes.all()) {
      endProcessLocked(*state_, process->id(), shutdownExitCode, true);
    }
  }
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(state_->mutex);
      threads.swap(state_->threads);
    }
    if (threads.empty()) break;
    for (auto& thread : threads) thread.join();
  }
  if (currentState() == state_.get()) setCurrentState(nullptr);
}

void Machine::registerProgram(std::string_view imagePath, Program program) {
  std::lock_guard lock(state_->mutex);
  (void)state_->files.createFolder(base::winpath::parent(imagePath));
  state_->programs.add(imagePath, std::move(program));
}

bool Machine::createFolder(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  return state_->files.createFolder(path) == 0;
}

bool Machine::folderExists(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return state_->files.folderExists(path);
}

RegistryEditor Machine::registry() { return RegistryEditor(state_); }

FileSystemEditor Machine::fileSystem() { return FileSystemEditor(state_); }

SystemFoldersEditor Machine::systemFolders() { return SystemFoldersEditor(state_); }

ServiceEditor Machine::services() { return ServiceEditor(state_); }

ProcessEditor Machine::processEditor() { return ProcessEditor(state_); }

base::Result<std::uint32_t> Machine::startProcess(ProcessOptions options) {
  auto commandLine = base::composeCommandLine(options.imagePath, options.arguments);
  if (!commandLine) return commandLine.error();
  std::lock_guard lock(state_->mutex);
  Launch launch;
  launch.imagePath = std::move(options.imagePath);
  launch.commandLine = std::move(*commandLine);
  launch.workingDirectory = std::move(options.workingDirectory);
  launch.token = options.token;
  launch.console = options.console;
  // The window the user started it from, or the one Windows opens for a console program.
  launch.consoleId = state_->consoles.create(true);
  launch.windowStationVisible = options.windowStationVisible;
  launch.input = std::move(options.standardInput);
  if (options.insideJob) launch.jobs.push_back(createOuterJob(*state_, options.outerJobLimitFlags));
  return launchLocked(*state_, std::move(launch));
}

base::Result<ProcessInfo> Machine::run(ProcessOptions options, std::chrono::nanoseconds timeout) {
  const std::string imagePath = options.imagePath;
  auto started = startProcess(std::move(options));
  if (!started) return started.error();
  if (!waitForExit(*started, timeout)) {
    return base::errorf("simulierter Prozess %s endete nicht rechtzeitig", {imagePath});
  }
  return *process(*started);
}

std::optional<std::uint32_t> Machine::waitForExit(std::uint32_t processId,
                                                  std::chrono::nanoseconds timeout) {
  std::unique_lock lock(state_->mutex);
  const Process* process = state_->processes.find(processId);
  if (process == nullptr) return std::nullopt;
  state_->changed.wait_for(lock, timeout, [&] { return process->ended(); });
  return process->info.exitCode;
}

bool Machine::waitUntilIdle(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] {
    for (const Process* process : state_->processes.all()) {
      if (process != state_->host && !process->ended()) return false;
    }
    return true;
  });
}

bool Machine::terminateProcess(std::uint32_t processId, std::uint32_t exitCode) {
  std::lock_guard lock(state_->mutex);
  const Process* process = state_->processes.find(processId);
  if (process == nullptr || process->ended()) return false;
  endProcessLocked(*state_, processId, exitCode, true);
  return true;
}

std::optional<ProcessInfo> Machine::process(std::uint32_t processId) const {
  std::lock_guard lock(state_->mutex);
  const Process* process = state_->processes.find(processId);
  if (process == nullptr) return std::nullopt;
  return process->info;
}

std::vector<ProcessInfo> Machine::processes() const {
  std::lock_guard lock(state_->mutex);
  std::vector<ProcessInfo> result;
  for (const Process* process : state_->processes.all()) result.push_back(process->info);
  return result;
}

std::uint32_t Machine::hostProcessId() const { return state_->host->id(); }

std::optional<ConsoleInfo> Machine::console(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  return state_->consoles.info(id);
}

void Machine::deliverConsoleEvent(std::uint64_t consoleId, std::uint32_t event) {
  std::lock_guard lock(state_->mutex);
  deliverConsoleEventLocked(*state_, consoleId, event);
}

std::optional<JobInfo> Machine::job(std::uint64_t id) const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs.info(id);
}

std::uint32_t Machine::mutexHandles(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  return state_->mutexes.openHandles(name);
}

std::size_t Machine::serviceManagerConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->services.connections();
}

Accounting Machine::accounting(std::chrono::nanoseconds settle) const {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, settle, [&] {
    for (const Process* process : state_->processes.all()) {
      if (process->info.parentId != 0 && !process->ended()) return false;
    }
    return true;
  });
  return accountLocked(*state_);
}

void Machine::answerBoxes(std::initializer_list<std::int32_t> answers) {
  std::lock_guard lock(state_->mutex);
  for (const auto answer : answers) state_->desktop.queueAnswer(answer);
}

void Machine::setBoxResponder(BoxResponder responder) {
  std::lock_guard lock(state_->mutex);
  state_->desktop.setResponder(std::move(responder));
}

std::vector<BoxRecord> Machine::boxes() const {
  std::lock_guard lock(state_->mutex);
  return state_->desktop.boxes();
}

void Machine::refuseElevation(std::intptr_t returnedValue) {
  std::lock_guard lock(state_->mutex);
  state_->desktop.refuseElevation(returnedValue);
}

void Machine::consentToElevation() {
  std::lock_guard lock(state_->mutex);
  state_->desktop.refuseElevation(std::nullopt);
}

void Machine::switchOffUserAccountControl() {
  std::lock_guard lock(state_->mutex);
  state_->desktop.switchOffUserAccountControl();
}

std::vector<ShellExecuteRecord> Machine::shellExecutions() const {
  std::lock_guard lock(state_->mutex);
  return state_->desktop.shellExecutions();
}

void Machine::fail(Operation operation, std::uint32_t code, When when,
                   std::optional<std::string> subject) {
  std::lock_guard lock(state_->mutex);
  state_->checkpoints.addFault(operation, code, when, std::move(subject));
}

void Machine::clearFaults() {
  std::lock_guard lock(state_->mutex);
  state_->checkpoints.clearFaults();
}

void Machine::at(Operation operation, std::function<void()> action, When when,
                 std::optional<std::string> subject) {
  std::lock_guard lock(state_->mutex);
  state_->checkpoints.addMoment(operation, std::move(action), when, std::move(subject));
}

std::uint64_t Machine::calls(Operation operation) const {
  std::lock_guard lock(state_->mutex);
  return state_->checkpoints.calls(operation);
}

std::map<std::string, std::uint64_t, std::less<>> Machine::callCounts() const {
  std::lock_guard lock(state_->mutex);
  return state_->checkpoints.callCounts();
}

void Machine::addressDrawnNames(std::string prefix) {
  std::lock_guard lock(state_->mutex);
  state_->checkpoints.addressDrawnNames(std::move(prefix));
}

void Machine::recordCalls() {
  std::lock_guard lock(state_->mutex);
  state_->checkpoints.startRecording();
}

std::vector<CallRecord> Machine::recordedCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->checkpoints.recorded();
}

Snapshot Machine::snapshot() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> lines;
  state_->files.describe(lines);
  state_->registry.describe(state_->files, lines);
  state_->processes.describe(lines);
  state_->mutexes.describe(lines);
  state_->services.describe(state_->processes, lines);
  return Snapshot(std::move(lines));
}

CurrentMachine::CurrentMachine(Machine& machine) : previous_(currentState()) {
  setCurrentState(machine.state_.get());
}

CurrentMachine::~CurrentMachine() { setCurrentState(previous_); }

}  // namespace sim
