#pragma once
// Starting and ending simulated processes, and what ending brings with it: a process's handles
// close, which releases its mutex names and, with a job's last handle, ends the job's processes.
// Every function here runs under the machine lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/sim/machine_state.h"

namespace sim {

struct Launch {
  std::string imagePath;
  std::string commandLine;
  std::string workingDirectory;
  Token token;
  bool console = false;
  bool hiddenWindow = false;
  // The console it is attached to; 0 for none.
  std::uint64_t consoleId = 0;
  std::uint32_t creationFlags = 0;
  bool windowStationVisible = true;
  std::optional<std::vector<std::string>> environment;
  std::string input;
  // Standard input is the read end of this pipe instead; it closes when the process ends.
  std::optional<std::uint64_t> inputPipe;
  std::uint32_t parentId = 0;
  std::vector<std::uint64_t> jobs;
  // The process takes a write end of this pipe for its standard output and error.
  std::optional<std::uint64_t> outputPipe;
};

// Records the process and starts its program on a thread of its own; the program receives the
// command line split again, without the program name. ERROR_FILE_NOT_FOUND when no program is
// registered at the image path, ERROR_DIRECTORY when the working directory is no folder.
base::Result<std::uint32_t> launchLocked(MachineState& state, Launch launch);

// Ends the process with this exit code, unless it has ended already.
void endProcessLocked(MachineState& state, std::uint32_t processId, std::uint32_t exitCode,
                      bool terminated);

// A control event in a console, as the user's keys or closed window or GenerateConsoleCtrlEvent
// cause it: every running process attached to the console receives it. Ctrl+C and Ctrl+Break end
// those without a handler that takes them; a closed window ends them all.
void deliverConsoleEventLocked(MachineState& state, std::uint64_t consoleId, std::uint32_t event);

// Closes an open handle; nothing when it is not open.
void closeHandleLocked(MachineState& state, HandleTable::Raw raw);

// A handle's close from the calling thread, through the checkpoint of `operation`. Closing
// cannot fail: a fault there is ignored, and a terminated process's handles are closed already.
// Takes the machine lock itself.
void closeCallerHandle(sim::Operation operation, HandleTable::Raw raw);

}  // namespace sim
