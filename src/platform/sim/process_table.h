#pragma once
// The simulated processes: every process the machine ever started, running or ended, by id.
// Only touched under the machine lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/process_editor.h"
#include "platform/sim/records.h"

namespace sim {

struct Process {
  ProcessInfo info;
  // Standard input still to be read, then its end; or, with `inputPipe`, the pipe it comes from.
  std::string input;
  std::size_t inputRead = 0;
  std::optional<std::uint64_t> inputPipe;
  // The pipe that standard output and standard error write into; without one they go to the
  // console or to a file, which only the process's own record keeps.
  std::optional<std::uint64_t> outputPipe;
  std::chrono::steady_clock::time_point endedAt;
  // How the process answers other processes (set by a test): a protected one grants OpenProcess
  // no right beyond querying limited information and synchronizing, and TerminateProcess of it
  // fails with `terminationRefusal` when that is set.
  bool isProtected = false;
  std::optional<std::uint32_t> terminationRefusal;
  // Privileges enabled in its token, by their canonical names; which ones the token holds at all
  // follows from its account and elevation.
  std::vector<std::string> enabledPrivileges;
  // Handlers that take Ctrl+C and Ctrl+Break are registered (SetConsoleCtrlHandler), this many.
  std::uint32_t interruptHandlers = 0;

  std::uint32_t id() const { return info.id; }
  bool ended() const { return info.exitCode.has_value(); }
  bool runsAsLocalSystem() const { return info.token.account == localSystemAccount; }
  bool privilegeEnabled(std::string_view name) const;
};

class ProcessTable {
 public:
  // Gives `info` the next process id.
  Process& add(ProcessInfo info);
  Process* find(std::uint32_t id);
  const Process* find(std::uint32_t id) const;

  std::vector<Process*> all();
  std::vector<const Process*> all() const;
  // Every process, running or ended, whose image path ends in this file name (letter case
  // ignored): the only ones whose image an entry of that name can be.
  std::vector<const Process*> withImageName(std::string_view name) const;
  // A process's image path changes only here, so that the lookup by name stays true.
  void setImagePath(Process& process, std::string path);

  // One line per running process: its image path and id.
  void describe(std::vector<std::string>& lines) const;

 private:
  // Windows hands out ids in steps of four; the low numbers belong to the system's own processes.
  std::uint32_t nextId_ = 1000;
  std::map<std::uint32_t, std::unique_ptr<Process>> processes_;
  // Folded last element of the image path to the ids: deleting a file asks whether it is a
  // running image, which must not cost a walk over thousands of processes.
  std::multimap<std::string, std::uint32_t> byImageName_;
};

}  // namespace sim
