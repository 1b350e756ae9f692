#include "platform/sim/process_editor.h"

#include <mutex>
#include <utility>

#include "platform/sim/machine_state.h"

namespace sim {

ProcessEditor::ProcessEditor(std::shared_ptr<MachineState> state) : state_(std::move(state)) {}

bool ProcessEditor::setProtected(std::uint32_t processId, bool isProtected) {
  std::lock_guard lock(state_->mutex);
  Process* process = state_->processes.find(processId);
  if (process == nullptr) return false;
  process->isProtected = isProtected;
  return true;
}

bool ProcessEditor::setWindowStationVisible(std::uint32_t processId, bool visible) {
  std::lock_guard lock(state_->mutex);
  Process* process = state_->processes.find(processId);
  if (process == nullptr) return false;
  process->info.windowStationVisible = visible;
  return true;
}

bool ProcessEditor::refuseTermination(std::uint32_t processId, std::uint32_t code) {
  std::lock_guard lock(state_->mutex);
  Process* process = state_->processes.find(processId);
  if (process == nullptr) return false;
  process->terminationRefusal = code == 0 ? std::nullopt : std::optional<std::uint32_t>(code);
  return true;
}

bool ProcessEditor::setCommandLine(std::uint32_t processId, std::string commandLine) {
  std::lock_guard lock(state_->mutex);
  Process* process = state_->processes.find(processId);
  if (process == nullptr) return false;
  process->info.commandLine = std::move(commandLine);
  return true;
}

std::uint32_t ProcessEditor::addIdleProcess(std::string imagePath) {
  ProcessInfo info;
  info.commandLine = "\"" + imagePath + "\"";
  info.imagePath = std::move(imagePath);
  std::lock_guard lock(state_->mutex);
  return state_->processes.add(std::move(info)).id();
}

bool ProcessEditor::reuseId(std::uint32_t processId, std::string imagePath) {
  std::lock_guard lock(state_->mutex);
  Process* process = state_->processes.find(processId);
  if (process == nullptr || process->ended()) return false;
  process->info.commandLine = "\"" + imagePath + "\"";
  state_->processes.setImagePath(*process, std::move(imagePath));
  return true;
}

bool ProcessEditor::privilegeEnabled(std::uint32_t processId, std::string_view privilege) const {
  std::lock_guard lock(state_->mutex);
  const Process* process = state_->processes.find(processId);
  return process != nullptr && process->privilegeEnabled(privilege);
}

}  // namespace sim
