#pragma once
// What the simulated machine shows a test about its processes, boxes and shell calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/process_options.h"

namespace sim {

enum class Stream { console, standardOutput, standardError };

// One successful write of a process, in the order they happened.
struct Written {
  Stream stream;
  // Bytes for standard output and error.
  std::string bytes;
  // The UTF-16 text of a console write.
  std::u16string text;
};

struct ProcessInfo {
  std::uint32_t id = 0;
  // 0 for a process that no simulated process started.
  std::uint32_t parentId = 0;
  std::string imagePath;
  std::string commandLine;
  std::string workingDirectory;
  Token token;
  bool console = false;
  bool hiddenWindow = false;
  // The console it is attached to (ConsoleInfo::id); 0 for none.
  std::uint64_t consoleId = 0;
  // The flags of CreateProcessW that the machine models (createNoWindow, createBreakawayFromJob).
  std::uint32_t creationFlags = 0;
  // A process belongs to the window station of whoever started it.
  bool windowStationVisible = true;
  // Without a value the environment was inherited.
  std::optional<std::vector<std::string>> environment;
  // Outermost first.
  std::vector<std::uint64_t> jobs;
  std::vector<Written> written;
  // Without a value the process is still running.
  std::optional<std::uint32_t> exitCode;
  // Ended by TerminateProcess, a job or the end of the machine rather than by returning.
  bool terminated = false;
  // The handles its end closed, one line each naming the object, when its program returned with
  // them still open.
  std::vector<std::string> openAtExit;

  bool running() const { return !exitCode.has_value(); }
  std::string standardOutput() const;
  std::string standardError() const;
  // The console text, as UTF-8.
  std::string consoleText() const;
  // Everything written to any stream, in order, as UTF-8.
  std::string transcript() const;
};

struct BoxRecord {
  std::string text;
  std::string title;
  std::uint32_t flags = 0;
  std::uint32_t processId = 0;
  // The button identifier the call returned; 0 when the box could not be shown.
  std::int32_t answer = 0;
  // Shown on a window station without visible display surfaces: no one saw it.
  bool unseen = false;
};

struct ShellExecuteRecord {
  std::string verb;
  std::string file;
  std::int32_t showCommand = 0;
  std::uint32_t processId = 0;
  // The value ShellExecuteW returned.
  std::intptr_t result = 0;
  // The process the call started, if any.
  std::optional<std::uint32_t> startedProcessId;
};

struct ConsoleInfo {
  std::uint64_t id = 0;
  // A window the user sees and types into; false for one of CREATE_NO_WINDOW.
  bool window = true;
  // 850, the OEM code page of a German Windows, until a process attached to it changes them.
  std::uint32_t inputCodePage = 850;
  std::uint32_t outputCodePage = 850;
  // Its window was closed.
  bool closed = false;
};

struct JobInfo {
  std::uint64_t id = 0;
  std::uint32_t limitFlags = 0;
  bool limitsSet = false;
  std::uint32_t openHandles = 0;
};

}  // namespace sim
