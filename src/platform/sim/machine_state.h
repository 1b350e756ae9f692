#pragma once
// Everything the simulated machine holds, behind one lock: each subsystem is a component of its
// own, and every platform call and every test query takes the lock to read or change them.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/checkpoints.h"
#include "platform/sim/console_table.h"
#include "platform/sim/desktop.h"
#include "platform/sim/file_system.h"
#include "platform/sim/handle_table.h"
#include "platform/sim/job_table.h"
#include "platform/sim/mutex_table.h"
#include "platform/sim/pipe_table.h"
#include "platform/sim/process_table.h"
#include "platform/sim/program_registry.h"
#include "platform/sim/registry_state.h"
#include "platform/sim/security_table.h"
#include "platform/sim/service_control.h"
#include "platform/sim/system_folders_state.h"

namespace sim {

struct MachineState : std::enable_shared_from_this<MachineState> {
  std::mutex mutex;
  // Notified on every change that a wait could be waiting for: a process ended, a pipe got data,
  // a handle closed. Waits re-test their condition.
  std::condition_variable changed;

  // A process in a job may join another one (Windows 8 and later).
  bool nestedJobs = true;
  // advapi32 exports RegRenameKey.
  bool registryRename = true;
  bool processIdImageNames = true;
  // The machine is being taken down: no new process starts.
  bool closing = false;

  FileSystem files;
  SecurityTable security;
  RegistryState registry;
  SystemFolders folders;
  ProgramRegistry programs;
  ProcessTable processes;
  PipeTable pipes;
  HandleTable handles;
  MutexTable mutexes;
  JobTable jobs;
  ConsoleTable consoles;
  ServiceControl services;
  Checkpoints checkpoints;
  Desktop desktop;
  // Files registered with MoveFileExW for deletion at the next restart, in the order registered.
  std::vector<std::string> restartDeletions;

  // Platform calls from threads the machine did not start belong to this process. Set once when
  // the machine is made, then only read.
  Process* host = nullptr;
  // The threads of the simulated processes, joined when the machine is taken down.
  std::vector<std::thread> threads;
};

}  // namespace sim
