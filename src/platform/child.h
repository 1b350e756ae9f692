#pragma once
// Child processes: started with a composed command line, a working directory, bytes on standard
// input and one pipe that carries both standard output and standard error to a writer, in the
// order they were written.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "base/writer.h"

namespace platform {

struct ChildOptions {
  // Full path of the program; also the first element of the command line.
  std::string program;
  // Arguments after the program, composed with the quoting that CommandLineToArgvW reverses.
  std::vector<std::string> arguments;
  // Empty: the parent's working directory.
  std::string workingDirectory;
  // These bytes, then end of input. Without a value the child's standard input is empty.
  std::optional<std::string> standardInput;
  // Receives every block the child writes to standard output or standard error, from the
  // platform's one copying task. Without a writer the output is discarded.
  base::Writer* output = nullptr;
  // The child inherits this process's own standard output and standard error instead of the
  // pipe; `output` is then unused. Lets a program hand its output on to a process that may
  // outlive it.
  bool shareStandardOutput = false;
  // STARTF_USESHOWWINDOW with SW_HIDE.
  bool hideWindow = false;
  // CREATE_NO_WINDOW: the child gets a console of its own that has no window, instead of this
  // process's. What it sets there (code pages, modes) stays there, and the control events of this
  // process's console (Ctrl+C, Ctrl+Break, its window being closed) never reach it.
  bool ownConsole = false;
  // CREATE_BREAKAWAY_FROM_JOB: the child starts outside the jobs of this process. Starting fails
  // with ERROR_ACCESS_DENIED unless the job allows breakaway (platform::jobAllowsBreakaway).
  bool breakawayFromJob = false;
  // When it becomes done before the child ended, the child is terminated at once.
  base::Context* context = nullptr;
  // Grace period: starts when the child has exited or the context is done, whichever is first.
  // When it has passed, a child still running is terminated, the output pipe is closed and
  // waiting stops.
  std::chrono::nanoseconds waitDelay = std::chrono::seconds(1);
  // Full environment block ("NAME=value" entries); without a value the parent's is inherited.
  std::optional<std::vector<std::string>> environment;
};

class Child {
 public:
  struct State;  // defined by the backend

  // Starts the child; its output starts flowing to the writer at once.
  static base::Result<Child> start(ChildOptions options);

  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();  // waits for a child not yet waited for

  std::uint32_t processId() const;
  // Returns after the child has ended and its output has been drained, or the grace period ran
  // out. The exit code, or an error: the child could not be waited for, the grace period cut off
  // its output, or the writer failed.
  base::Result<std::uint32_t> wait();
  // TerminateProcess with this exit code.
  base::Error terminate(std::uint32_t exitCode);

 private:
  explicit Child(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
