#pragma once
// A test's hands on how the simulated processes answer other processes that inspect or end them:
// protection, refused termination and the command line another process reads.
//
//   auto processes = machine.processEditor();
//   processes.setProtected(id, true);
//
// Every call about a process id is false when no process has that id.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/constants.h"

namespace sim {

struct MachineState;

class ProcessEditor {
 public:
  explicit ProcessEditor(std::shared_ptr<MachineState> state);

  // A protected process (such as the system's own) grants OpenProcess no right beyond
  // PROCESS_QUERY_LIMITED_INFORMATION and SYNCHRONIZE: any other right is ERROR_ACCESS_DENIED.
  bool setProtected(std::uint32_t processId, bool isProtected);
  // TerminateProcess of it fails with `code`; 0 lets it be terminated again.
  bool refuseTermination(std::uint32_t processId, std::uint32_t code = platform::errorAccessDenied);
  // The text another process reads as its command line (a process may rewrite its own); it may
  // hold NUL characters and be longer than any real one.
  bool setCommandLine(std::uint32_t processId, std::string commandLine);
  // A running process without a program or thread, ended only from outside: a record that others
  // may enumerate, open, inspect and terminate. Cheap enough for machines with thousands of
  // processes. Its id.
  std::uint32_t addIdleProcess(std::string imagePath);

 private:
  std::shared_ptr<MachineState> state_;
};

}  // namespace sim
