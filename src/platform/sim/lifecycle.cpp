#include "platform/sim/lifecycle.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "base/command_line.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/sim/accounting.h"
#include "platform/sim/calls.h"

namespace sim {
namespace {

struct Ending {
  std::uint32_t processId;
  std::uint32_t exitCode;
  bool terminated;
};

// CreateProcessW's answer to a working directory that is no folder.
constexpr std::uint32_t errorDirectory = 267;

// A job that kills on close ends its processes with exit code 0, as Windows does.
constexpr std::uint32_t jobKillExitCode = 0;

void closeEntry(MachineState& state, const HandleEntry& entry, std::vector<Ending>& endings) {
  switch (entry.kind) {
    case ObjectKind::mutex:
      state.mutexes.release(entry.object);
      break;
    case ObjectKind::job:
      if (state.jobs.releaseHandle(entry.object) && state.jobs.killsOnClose(entry.object)) {
        for (const Process* process : state.processes.all()) {
          const auto& jobs = process->info.jobs;
          if (!process->ended() &&
              std::find(jobs.begin(), jobs.end(), entry.object) != jobs.end()) {
            endings.push_back({process->id(), jobKillExitCode, true});
          }
        }
      }
      break;
    case ObjectKind::serviceManager:
      state.services.disconnect(entry.object);
      break;
    case ObjectKind::pipeReader:
      state.pipes.closeReader(entry.object);
      break;
    case ObjectKind::folder:
    case ObjectKind::file:
      state.files.close(entry.object);
      break;
    case ObjectKind::registryKey:
      state.registry.close(entry.object);
      break;
    case ObjectKind::service:
      state.services.close(entry.object);
      break;
    case ObjectKind::process:
      break;
  }
}

// Ending one process can end others (through kill-on-close jobs); a work list keeps that flat.
void runEndings(MachineState& state, std::vector<Ending> endings) {
  while (!endings.empty()) {
    const Ending next = endings.back();
    endings.pop_back();
    Process* process = state.processes.find(next.processId);
    if (process == nullptr || process->ended()) continue;
    process->info.exitCode = next.exitCode;
    process->info.terminated = next.terminated;
    process->endedAt = std::chrono::steady_clock::now();
    for (const auto raw : state.handles.ownedBy(next.processId)) {
      auto entry = state.handles.take(raw);
      if (!entry) continue;
      if (!next.terminated) process->info.openAtExit.push_back(describeHandleLocked(state, *entry));
      closeEntry(state, *entry, endings);
    }
    if (process->outputPipe) state.pipes.releaseWriter(*process->outputPipe);
    if (process->inputPipe) state.pipes.closeReader(*process->inputPipe);
  }
  state.changed.notify_all();
}

void runProgram(MachineState* state, Process* process, std::shared_ptr<const Program> program,
                std::string commandLine) {
  bindThread(state, process);
  std::uint32_t exitCode = 1;
  auto split = base::splitCommandLine(commandLine);
  if (split) {
    std::vector<std::string> arguments = std::move(*split);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    exitCode = static_cast<std::uint32_t>((*program)(arguments));
  }
  {
    std::lock_guard lock(state->mutex);
    endProcessLocked(*state, process->id(), exitCode, false);
  }
  bindThread(nullptr, nullptr);
}

}  // namespace

base::Result<std::uint32_t> launchLocked(MachineState& state, Launch launch) {
  if (state.closing) return processAbortedError();
  auto program = state.programs.find(launch.imagePath);
  if (!program) return platform::windowsError(platform::errorFileNotFound);
  if (!state.files.folderExists(launch.workingDirectory)) {
    return platform::windowsError(errorDirectory);
  }

  ProcessInfo info;
  info.parentId = launch.parentId;
  info.imagePath = std::move(launch.imagePath);
  info.commandLine = launch.commandLine;
  info.workingDirectory = std::move(launch.workingDirectory);
  info.token = launch.token;
  info.console = launch.console;
  info.hiddenWindow = launch.hiddenWindow;
  info.consoleId = launch.consoleId;
  info.creationFlags = launch.creationFlags;
  info.windowStationVisible = launch.windowStationVisible;
  info.environment = std::move(launch.environment);
  info.jobs = std::move(launch.jobs);
  Process& process = state.processes.add(std::move(info));
  process.input = std::move(launch.input);
  process.inputPipe = launch.inputPipe;
  process.outputPipe = launch.outputPipe;
  if (process.outputPipe) state.pipes.addWriter(*process.outputPipe);

  state.threads.emplace_back(runProgram, &state, &process, std::move(program),
                             std::move(launch.commandLine));
  state.changed.notify_all();
  return process.id();
}

void endProcessLocked(MachineState& state, std::uint32_t processId, std::uint32_t exitCode,
                      bool terminated) {
  runEndings(state, {{processId, exitCode, terminated}});
}

void deliverConsoleEventLocked(MachineState& state, std::uint64_t consoleId, std::uint32_t event) {
  ConsoleInfo* console = state.consoles.find(consoleId);
  if (console == nullptr || console->closed) return;
  std::vector<Ending> endings;
  for (const Process* process : state.processes.all()) {
    if (process->ended() || process->info.consoleId != consoleId) continue;
    // Microsoft Learn, "HandlerRoutine callback function": the default handler calls
    // ExitProcess(STATUS_CONTROL_C_EXIT); after CTRL_CLOSE_EVENT the system ends the process
    // whatever its handlers return (within 5 s). "GenerateConsoleCtrlEvent function": every
    // process attached to the console receives the event.
    const bool interrupt = event == platform::ctrlCEvent || event == platform::ctrlBreakEvent;
    if (interrupt && process->interruptHandlers > 0) continue;
    endings.push_back({process->id(), platform::statusControlCExit, true});
  }
  if (event == platform::ctrlCloseEvent) console->closed = true;
  runEndings(state, std::move(endings));
}

void closeHandleLocked(MachineState& state, HandleTable::Raw raw) {
  auto entry = state.handles.take(raw);
  if (!entry) return;
  std::vector<Ending> endings;
  closeEntry(state, *entry, endings);
  runEndings(state, std::move(endings));
}

}  // namespace sim
