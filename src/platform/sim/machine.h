#pragma once
// The simulated Windows machine of the Linux build: one per test, made current for the test's
// scope, so that the platform functions act on it.
//
//   sim::Machine machine;
//   sim::CurrentMachine scope(machine);
//   machine.registerProgram("C:\\Tools\\x.exe", [](const auto& args) { return 0; });
//   auto finished = machine.run({.imagePath = "C:\\Tools\\x.exe"});
//
// Threads that the machine did not start act as the machine's host process: the test's own, and
// also threads that a simulated program starts by itself. Programs should pause with
// platform::sleepFor, which ends early when their process is terminated; a program blocked
// elsewhere keeps the machine from being taken down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/sim/accounting.h"
#include "platform/sim/checkpoints.h"
#include "platform/sim/desktop.h"
#include "platform/sim/file_system_editor.h"
#include "platform/sim/operation.h"
#include "platform/sim/process_editor.h"
#include "platform/sim/process_options.h"
#include "platform/sim/program_registry.h"
#include "platform/sim/records.h"
#include "platform/sim/registry_editor.h"
#include "platform/sim/service_editor.h"
#include "platform/sim/snapshot.h"
#include "platform/sim/system_folders_editor.h"
#include "platform/sim/when.h"

namespace sim {

struct MachineState;

// The host process: the test program itself, elevated, its output redirected.
ProcessOptions hostProcessDefaults();

struct MachineOptions {
  ProcessOptions host = hostProcessDefaults();
  // A process already in a job may join another (Windows 8 and later). Without it, as on
  // Windows 7, AssignProcessToJobObject then fails with ERROR_ACCESS_DENIED.
  bool nestedJobs = true;
  // advapi32 exports RegRenameKey (Windows Vista and later, per Microsoft Learn "RegRenameKey
  // function (winreg.h)"). Without it, as on a system or a Wine that lacks the export, the call
  // fails with ERROR_PROC_NOT_FOUND.
  bool registryRename = true;
  // NtQuerySystemInformation answers SystemProcessIdInformation (88), as Windows has since Vista.
  // Without it, as under Wine 8, the class is refused with STATUS_INVALID_INFO_CLASS
  // (ERROR_INVALID_PARAMETER). Microsoft documents neither ("NtQuerySystemInformation function
  // (winternl.h)" lists other classes only).
  bool processIdImageNames = true;
};

class Machine {
 public:
  explicit Machine(MachineOptions options = {});
  // Terminates every process still running (exit code 1) and waits for their threads.
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Installs a program at an image path (letter case ignored), creating its folder; processes of
  // it run `program`.
  void registerProgram(std::string_view imagePath, Program program);

  // Creates the folder and the missing folders above it; false for a path that is not
  // drive-absolute or on no volume.
  bool createFolder(std::string_view path);
  bool folderExists(std::string_view path) const;

  // A test's hands on the registry, the volumes and files, and the system folders and
  // environment; each editor takes the machine's lock for every call.
  RegistryEditor registry();
  FileSystemEditor fileSystem();
  SystemFoldersEditor systemFolders();
  // The services, and how running processes answer inspection and termination by others.
  ServiceEditor services();
  ProcessEditor processEditor();

  // Starts a process that no simulated process started ("the user's"); its id.
  base::Result<std::uint32_t> startProcess(ProcessOptions options);
  // Starts it and waits for its end; an error when it did not end within `timeout`.
  base::Result<ProcessInfo> run(ProcessOptions options,
                                std::chrono::nanoseconds timeout = std::chrono::seconds(60));
  // The exit code once the process has ended, nothing when `timeout` passed first.
  std::optional<std::uint32_t> waitForExit(std::uint32_t processId,
                                           std::chrono::nanoseconds timeout);
  // Whether every process but the host ended within `timeout`.
  bool waitUntilIdle(std::chrono::nanoseconds timeout);
  // TerminateProcess from outside; false when the process does not exist or has ended.
  bool terminateProcess(std::uint32_t processId, std::uint32_t exitCode);
  std::optional<ProcessInfo> process(std::uint32_t processId) const;
  // Every process ever started, in the order of their ids.
  std::vector<ProcessInfo> processes() const;
  std::uint32_t hostProcessId() const;

  std::optional<JobInfo> job(std::uint64_t id) const;
  // A console by ProcessInfo::consoleId.
  std::optional<ConsoleInfo> console(std::uint64_t id) const;
  // The user presses Ctrl+C (platform::ctrlCEvent) or Ctrl+Break in the console, or closes its
  // window (ctrlCloseEvent): every process attached to it receives the event.
  void deliverConsoleEvent(std::uint64_t consoleId, std::uint32_t event);
  // Open handles of a named mutex; 0 when the name does not exist.
  std::uint32_t mutexHandles(std::string_view name) const;
  // Open service manager connections.
  std::size_t serviceManagerConnections() const;
  // What the run holds (see Accounting), after waiting up to `settle` for the children of
  // simulated processes to end.
  Accounting accounting(std::chrono::nanoseconds settle = std::chrono::nanoseconds(0)) const;

  // Message boxes: queued answers first, then the responder; without either a box cannot be
  // shown (the call returns 0). `boxStaysOpen` keeps a box open until its process ends.
  void answerBoxes(std::initializer_list<std::int32_t> answers);
  void setBoxResponder(BoxResponder responder);
  std::vector<BoxRecord> boxes() const;

  // Elevation prompts of ShellExecuteW "runas": consent (the default) starts the file elevated
  // and returns 42; a refusal returns this value (5 when the user declines) and starts nothing.
  void refuseElevation(std::intptr_t returnedValue = 5);
  void consentToElevation();
  // User Account Control switched off: "runas" asks nothing and starts the file with the
  // caller's own token, in the caller's jobs, as a plain start would.
  void switchOffUserAccountControl();
  std::vector<ShellExecuteRecord> shellExecutions() const;

  // Faults: the operation, named by the Win32 call it stands for, fails with `code` on the calls
  // `when` covers, counted among those with this subject (a name or path, letter case ignored).
  //
  // Subjects of the file and registry calls are full paths:
  //   NtCreateFile (every open; "C:\" for a volume root), GetFileInformationByHandleEx (the
  //   examination of an opened entry) and GetFileInformationByHandle (its identity, which a fault
  //   leaves unknown), ReadFile (each read of at most 64 KiB), NtQueryDirectoryFile (once per
  //   listed entry and once for the end), CloseHandle: the entry's path, "C:\Program Files\x".
  //   RegOpenKeyExW, RegQueryInfoKeyW, RegEnumKeyExW (once per index and once past the end),
  //   RegDeleteKeyW, NtDeleteKey, RegCloseKey: the key's path, "HKLM\SOFTWARE\Kelvara"; keys of a
  //   hive file that a process loaded under HKU are named below the file's path. RegQueryValueExW,
  //   RegDeleteValueW: the key's path, a backslash and the value's name
  //   ("HKLM\SOFTWARE\Kelvara\Enabled"; the default value ends in the backslash).
  //   RegLoadKeyW: the hive file's path as passed; RegUnLoadKeyW: the path of the file loaded
  //   under the name ("HKU\name" when none is). AdjustTokenPrivileges: the privilege's name.
  //   SHGetKnownFolderPath: the folder's id ("FOLDERID_ProgramFiles"); GetSystemDirectoryW: none;
  //   ExpandEnvironmentStringsW: the text.
  //   OpenServiceW, QueryServiceConfigW, QueryServiceConfig2W, DeleteService and ControlService
  //   (the stop that sc.exe sends): the service's name. EnumProcesses: none. OpenProcess,
  //   QueryFullProcessImageNameW, NtQueryInformationProcess, NtQuerySystemInformation (an image
  //   by process id), TerminateProcess: the target's image path (empty for an id no process has).
  //   QueryDosDeviceW: the drive ("C:"). GetDriveTypeW (which cannot fail): the root path.
  void fail(Operation operation, std::uint32_t code, When when = When::always(),
            std::optional<std::string> subject = std::nullopt);
  // Drops every fault added so far, spent or not; moments stay.
  void clearFaults();
  // Moments: `action` runs on the calling thread when the operation is called, before it acts.
  void at(Operation operation, std::function<void()> action, When when = When::once(),
          std::optional<std::string> subject = std::nullopt);
  // How many times the operation was called.
  std::uint64_t calls(Operation operation) const;
  // Every operation called so far, with how many times.
  std::map<std::string, std::uint64_t, std::less<>> callCounts() const;
  // Subjects holding `prefix` and 32 hexadecimal digits, a name the program draws anew in every
  // run, are addressed with "?" for each digit, so that a call keeps its address across runs.
  void addressDrawnNames(std::string prefix);
  // Records every call from now on by its address (operation, subject, occurrence), the terms in
  // which fail() and at() with When::onCall name a single call.
  void recordCalls();
  std::vector<CallRecord> recordedCalls() const;

  // The persistent state: volumes, folders, files and links, registry keys and values, running
  // processes, named mutexes, services.
  Snapshot snapshot() const;

 private:
  friend class CurrentMachine;
  std::shared_ptr<MachineState> state_;
};

// Makes the machine current for the platform functions during this scope.
class CurrentMachine {
 public:
  explicit CurrentMachine(Machine& machine);
  ~CurrentMachine();
  CurrentMachine(const CurrentMachine&) = delete;
  CurrentMachine& operator=(const CurrentMachine&) = delete;

 private:
  MachineState* previous_;
};

}  // namespace sim
