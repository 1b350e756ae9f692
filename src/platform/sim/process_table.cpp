#include "platform/sim/process_table.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/winpath.h"

namespace sim {
namespace {

std::string imageName(std::string_view imagePath) {
  return base::foldCase(base::winpath::lastElement(base::winpath::clean(imagePath)));
}

}  // namespace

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
  byImageName_.emplace(imageName(added.info.imagePath), added.id());
  return added;
}

std::vector<const Process*> ProcessTable::withImageName(std::string_view name) const {
  std::vector<const Process*> result;
  auto [from, to] = byImageName_.equal_range(base::foldCase(name));
  for (auto it = from; it != to; ++it) result.push_back(find(it->second));
  return result;
}

void ProcessTable::setImagePath(Process& process, std::string path) {
  auto [from, to] = byImageName_.equal_range(imageName(process.info.imagePath));
  for (auto it = from; it != to; ++it) {
    if (it->second == process.id()) {
      byImageName_.erase(it);
      break;
    }
  }
  process.info.imagePath = std::move(path);
  byImageName_.emplace(imageName(process.info.imagePath), process.id());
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
