#include "platform/sim/accounting.h"

#include <utility>

#include "platform/sim/machine_state.h"

namespace sim {
namespace {

// The host and whatever a simulated process started; not the test's own outside processes.
bool ofTheRun(const MachineState& state, const Process* process) {
  return process != nullptr && !process->ended() &&
         (process == state.host || process->info.parentId != 0);
}

std::string holder(const Process& process) {
  return process.info.imagePath + " [" + std::to_string(process.id()) + "]";
}

std::string fileName(const MachineState& state, std::uint64_t open) {
  const OpenFile* opened = state.files.opened(open);
  return opened == nullptr ? std::string("?") : state.files.pathOf(opened->index);
}

std::size_t& countOf(Accounting& accounting, ObjectKind kind) {
  switch (kind) {
    case ObjectKind::file:
      return accounting.files;
    case ObjectKind::folder:
      return accounting.folders;
    case ObjectKind::registryKey:
      return accounting.registryKeys;
    case ObjectKind::mutex:
      return accounting.mutexes;
    case ObjectKind::process:
      return accounting.processes;
    case ObjectKind::job:
      return accounting.jobs;
    case ObjectKind::pipeReader:
      return accounting.pipes;
    case ObjectKind::serviceManager:
      return accounting.serviceManagers;
    case ObjectKind::service:
      break;
  }
  return accounting.services;
}

// The host or a process that a simulated process started, ended or not.
bool startedByTheRun(const MachineState& state, const Process* process) {
  return process != nullptr && (process == state.host || process->info.parentId != 0);
}

}  // namespace

std::string describeHandleLocked(MachineState& state, const HandleEntry& entry) {
  switch (entry.kind) {
    case ObjectKind::file:
      return "file " + fileName(state, entry.object);
    case ObjectKind::folder:
      return "folder " + fileName(state, entry.object);
    case ObjectKind::registryKey: {
      const OpenKey* opened = state.registry.opened(entry.object);
      return "key " + (opened == nullptr ? std::string("?")
                                         : state.registry.pathOf(opened->key, state.files));
    }
    case ObjectKind::mutex: {
      const auto name = state.mutexes.nameOf(entry.object);
      return "mutex " + (name.empty() ? std::string("(unnamed)") : name);
    }
    case ObjectKind::process: {
      const auto id = static_cast<std::uint32_t>(entry.object & 0xFFFFFFFFu);
      const Process* target = state.processes.find(id);
      return "process " + (target == nullptr ? std::to_string(id) : holder(*target));
    }
    case ObjectKind::job:
      return "job " + std::to_string(entry.object);
    case ObjectKind::pipeReader:
      return "pipe " + std::to_string(entry.object);
    case ObjectKind::serviceManager:
      return "service manager connection";
    case ObjectKind::service: {
      std::uint32_t access = 0;
      const ServiceRecord* service = state.services.opened(entry.object, access);
      return "service " + (service == nullptr ? std::string("?") : service->spec.name);
    }
  }
  return "handle";
}

std::size_t Accounting::total() const {
  return files + folders + registryKeys + mutexes + processes + jobs + pipes + serviceManagers +
         services + loadedHives + ownedMutexes + runningChildren;
}

std::string Accounting::text() const {
  const std::pair<const char*, std::size_t> counts[] = {
      {"files", files},
      {"folders", folders},
      {"registry keys", registryKeys},
      {"mutexes", mutexes},
      {"processes", processes},
      {"jobs", jobs},
      {"pipes", pipes},
      {"service manager connections", serviceManagers},
      {"services", services},
      {"loaded hives", loadedHives},
      {"owned mutexes", ownedMutexes},
      {"running children", runningChildren},
  };
  std::string text;
  for (const auto& [name, count] : counts) {
    if (count == 0) continue;
    text += std::string(name) + ": " + std::to_string(count) + "\n";
  }
  if (text.empty()) return "nothing left open\n";
  for (const auto& item : items) text += "  " + item + "\n";
  return text;
}

std::ostream& operator<<(std::ostream& out, const Accounting& accounting) {
  return out << accounting.text();
}

Accounting accountLocked(MachineState& state) {
  Accounting accounting;
  for (const auto& [raw, entry] : state.handles.all()) {
    const Process* owner = state.processes.find(entry.owner);
    if (!ofTheRun(state, owner)) continue;
    ++countOf(accounting, entry.kind);
    accounting.items.push_back(describeHandleLocked(state, entry) + ", held by " + holder(*owner));
  }
  for (const auto& [hive, loader] : state.registry.loadedByProcesses()) {
    const Process* owner = state.processes.find(loader);
    if (!startedByTheRun(state, owner)) continue;
    ++accounting.loadedHives;
    accounting.items.push_back("hive HKU\\" + state.registry.key(hive)->name + " from " +
                               state.registry.pathOf(hive, state.files) + ", loaded by " +
                               holder(*owner));
  }
  for (const auto& owned : state.mutexes.owned()) {
    const Process* owner = state.processes.find(owned.process);
    if (!ofTheRun(state, owner)) continue;
    ++accounting.ownedMutexes;
    accounting.items.push_back("owned mutex " +
                               (owned.name.empty() ? std::string("(unnamed)") : owned.name) +
                               ", by " + holder(*owner));
  }
  for (const Process* process : state.processes.all()) {
    if (process == state.host || !ofTheRun(state, process)) continue;
    ++accounting.runningChildren;
    accounting.items.push_back("running child " + holder(*process) + ", started by " +
                               std::to_string(process->info.parentId));
  }
  return accounting;
}

}  // namespace sim
