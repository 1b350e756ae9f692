#include "platform/sim/process_table.h"

#include <algorithm>

namespace sim {

bool Process::privilegeEnabled(std::string_view name) const {
  return std::find(enabledPrivileges.begin(), enabledPrivileges.end(), name) !=
         enabledPrivileges.end();
}

Process& ProcessTable::add(ProcessInfo info) {
  info.id = nextId_;
  nextId_ += 4;
  auto process = std::make_unique<Process>();
  process->info = std::move(info);
  Process& added = *process;
  processes_.emplace(added.id(), std::move(process));
  return added;
}

Process* ProcessTable::find(std::uint32_t id) {
  auto found = processes_.find(id);
  return found == processes_.end() ? nullptr : found->second.get();
}

const Process* ProcessTable::find(std::uint32_t id) const {
  auto found = processes_.find(id);
  return found == processes_.end() ? nullptr : found->second.get();
}

std::vector<Process*> ProcessTable::all() {
  std::vector<Process*> result;
  for (auto& [id, process] : processes_) result.push_back(process.get());
  return result;
}

std::vector<const Process*> ProcessTable::all() const {
  std::vector<const Process*> result;
  for (const auto& [id, process] : processes_) result.push_back(process.get());
  return result;
}

void ProcessTable::describe(std::vector<std::string>& lines) const {
  for (const auto& [id, process] : processes_) {
    if (process->ended()) continue;
    lines.push_back("process " + process->info.imagePath + " [" + std::to_string(id) + "]");
  }
}

}  // namespace sim
