#include <mutex>
#include <string>

#include "base/command_line.h"
#include "base/utf.h"
#include "platform/self.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

// ShellExecuteW's values: above 32 a success (Windows returns 42), otherwise the reason.
constexpr std::intptr_t started = 42;
constexpr std::intptr_t fileNotFound = 2;
constexpr std::intptr_t noAssociation = 31;
// Where an elevated process starts when the call names no directory.
constexpr std::string_view elevatedWorkingDirectory = "C:\\Windows\\System32";

// Starts the file the way the shell does: a console program gets a console of its own and the
// caller's environment; with "runas" the consent service starts it elevated, outside the caller's
// job. With User Account Control switched off there is no consent service: "runas" starts the
// file like "open", with the caller's token.
std::intptr_t startFile(sim::MachineState& state, sim::Process& caller, std::string_view verb,
                        std::string_view file, sim::ShellExecuteRecord& record) {
  if (verb != "runas" && verb != "open" && !verb.empty()) return noAssociation;
  const bool elevate = verb == "runas" && !state.desktop.userAccountControlOff();
  if (elevate) {
    if (auto refused = state.desktop.elevationRefusal()) return *refused;
  }
  auto commandLine = base::composeCommandLine(file, {});
  if (!commandLine) return fileNotFound;
  sim::Launch launch;
  launch.imagePath = std::string(file);
  launch.commandLine = std::move(*commandLine);
  launch.workingDirectory =
      elevate ? std::string(elevatedWorkingDirectory) : caller.info.workingDirectory;
  launch.token = caller.info.token;
  // The same account, now with its administrator rights.
  if (elevate) launch.token = sim::Token{true, std::nullopt, 4, caller.info.token.account};
  launch.environment = caller.info.environment;
  launch.console = true;
  launch.consoleId = state.consoles.create(true);
  launch.windowStationVisible = caller.info.windowStationVisible;
  launch.parentId = caller.id();
  if (!elevate) launch.jobs = caller.info.jobs;
  auto launched = sim::launchLocked(state, std::move(launch));
  if (!launched) return fileNotFound;
  record.startedProcessId = *launched;
  return started;
}

}  // namespace

base::Result<std::intptr_t> shellExecute(std::string_view verb, std::string_view file,
                                         std::int32_t showCommand) {
  if (auto wide = base::toUtf16(verb); !wide) return wide.error();
  if (auto wide = base::toUtf16(file); !wide) return wide.error();
  const auto passed = sim::checkpoint("ShellExecuteW", file);
  if (passed.aborted) return sim::processAbortedError();
  sim::MachineState& state = *passed.caller.state;
  sim::Process& caller = *passed.caller.process;

  std::lock_guard lock(state.mutex);
  if (caller.ended()) return sim::processAbortedError();
  sim::ShellExecuteRecord record{std::string(verb), std::string(file), showCommand, caller.id(), 0,
                                 std::nullopt};
  // A fault is the value the call returns, so it stands for any of ShellExecuteW's failures.
  record.result = passed.fault ? static_cast<std::intptr_t>(*passed.fault)
                               : startFile(state, caller, verb, file, record);
  state.desktop.recordShellExecute(record);
  return record.result;
}

}  // namespace platform
