#include "platform/sim/accounting.h"

#include <set>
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

// Counts one handle and names its object.
void countHandle(MachineState& state, const HandleEntry& entry, Accounting& accounting,
                 std::set<std::uint64_t>& privateHives) {
  std::string item;
  switch (entry.kind) {
    case ObjectKind::file:
      ++accounting.files;
      item = "file " + fileName(state, entry.object);
      break;
    case ObjectKind::folder:
      ++accounting.folders;
      item = "folder " + fileName(state, entry.object);
      break;
    case ObjectKind::registryKey: {
      ++accounting.registryKeys;
      const OpenKey* opened = state.registry.opened(entry.object);
      if (opened == nullptr) {
        item = "key ?";
        break;
      }
      item = "key " + state.registry.pathOf(opened->key, state.files);
      const RegistryKeyEntry* key = state.registry.key(opened->key);
      const auto hive = key == nullptr ? 0 : key->hive;
      if (hive != 0 && hive != state.registry.machineRoot() && !state.registry.mounted(hive)) {
        privateHives.insert(hive);
      }
      break;
    }
    case ObjectKind::mutex: {
      ++accounting.mutexes;
      const auto name = state.mutexes.nameOf(entry.object);
      item = "mutex " + (name.empty() ? std::string("(unnamed)") : name);
      break;
    }
    case ObjectKind::process: {
      ++accounting.processes;
      const auto id = static_cast<std::uint32_t>(entry.object & 0xFFFFFFFFu);
      const Process* target = state.processes.find(id);
      item = "process " + (target == nullptr ? std::to_string(id) : holder(*target));
      break;
    }
    case ObjectKind::job:
      ++accounting.jobs;
      item = "job " + std::to_string(entry.object);
      break;
    case ObjectKind::pipeReader:
      ++accounting.pipes;
      item = "pipe " + std::to_string(entry.object);
      break;
    case ObjectKind::serviceManager:
      ++accounting.serviceManagers;
      item = "service manager connection";
      break;
    case ObjectKind::service: {
      ++accounting.services;
      std::uint32_t access = 0;
      const ServiceRecord* service = state.services.opened(entry.object, access);
      item = "service " + (service == nullptr ? std::string("?") : service->spec.name);
      break;
    }
  }
  accounting.items.push_back(item + ", held by " + holder(*state.processes.find(entry.owner)));
}

}  // namespace

std::size_t Accounting::total() const {
  return files + folders + registryKeys + mutexes + processes + jobs + pipes + serviceManagers +
         services + privateHives + ownedMutexes + runningChildren;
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
      {"private hives", privateHives},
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
  std::set<std::uint64_t> privateHives;
  for (const auto& [raw, entry] : state.handles.all()) {
    if (ofTheRun(state, state.processes.find(entry.owner))) {
      countHandle(state, entry, accounting, privateHives);
    }
  }
  for (const auto hive : privateHives) {
    ++accounting.privateHives;
    accounting.items.push_back("private hive " + state.registry.pathOf(hive, state.files));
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
