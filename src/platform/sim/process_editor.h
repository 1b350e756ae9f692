#pragma once
// A test's hands on how the simulated processes answer other processes that inspect or end them:
// protection, refused termination, the command line another process reads, and the privileges a
// process has enabled in its token. A process started with the account "S-1-5-18"
// (sim::localSystemAccount) runs as LocalSystem: other accounts open it for more than querying
// limited information and synchronizing only with the debug privilege enabled.
//
//   auto processes = machine.processEditor();
//   processes.setProtected(id, true);
//
// Every call about a process id is false when no process has that id.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/constants.h"

namespace sim {

struct MachineState;

// The SID of LocalSystem, the account services run as by default.
inline constexpr std::string_view localSystemAccount = "S-1-5-18";

class ProcessEditor {
 public:
  explicit ProcessEditor(std::shared_ptr<MachineState> state);

  // A protected process (such as the system's own) grants OpenProcess no right beyond
  // PROCESS_QUERY_LIMITED_INFORMATION and SYNCHRONIZE: any other right is ERROR_ACCESS_DENIED.
  bool setProtected(std::uint32_t processId, bool isProtected);
  // Moves the process to a window station with or without visible display surfaces, as
  // SetProcessWindowStation does; processes it starts afterwards belong to that one too.
  bool setWindowStationVisible(std::uint32_t processId, bool visible);
  // TerminateProcess of it fails with `code`; 0 lets it be terminated again.
  bool refuseTermination(std::uint32_t processId, std::uint32_t code = platform::errorAccessDenied);
  // The text another process reads as its command line (a process may rewrite its own); it may
  // hold NUL characters and be longer than any real one.
  bool setCommandLine(std::uint32_t processId, std::string commandLine);
  // A running process without a program or thread, ended only from outside: a record that others
  // may enumerate, open, inspect and terminate. Cheap enough for machines with thousands of
  // processes. Its id.
  std::uint32_t addIdleProcess(std::string imagePath);
  // The id of a process added by addIdleProcess passes to a new one of `imagePath`, as when the
  // process behind it ended, its object went and Windows handed the id to a process started
  // since: whatever was learnt about the id before names another program now.
  bool reuseId(std::uint32_t processId, std::string imagePath);
  // Whether the process has enabled the privilege (by its canonical name, "SeDebugPrivilege").
  bool privilegeEnabled(std::uint32_t processId, std::string_view privilege) const;

 private:
  std::shared_ptr<MachineState> state_;
};

}  // namespace sim
