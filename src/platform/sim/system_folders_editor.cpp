#include "platform/sim/system_folders_editor.h"

#include <mutex>

#include "platform/sim/machine_state.h"

namespace sim {

SystemFoldersEditor::SystemFoldersEditor(std::shared_ptr<MachineState> state)
    : state_(std::move(state)) {}

bool SystemFoldersEditor::setKnownFolder(platform::KnownFolder folder, std::string path) {
  std::lock_guard lock(state_->mutex);
  return state_->folders.setMachineFolder(folder, std::move(path));
}

void SystemFoldersEditor::setSystemDirectory(std::string path) {
  std::lock_guard lock(state_->mutex);
  state_->folders.setSystemDirectory(std::move(path));
}

void SystemFoldersEditor::addAccount(std::string sid, std::string profile) {
  std::lock_guard lock(state_->mutex);
  state_->folders.addAccount(std::move(sid), std::move(profile));
}

bool SystemFoldersEditor::setAccountFolder(std::string_view sid, platform::KnownFolder folder,
                                           std::string path) {
  std::lock_guard lock(state_->mutex);
  return state_->folders.setAccountFolder(sid, folder, std::move(path));
}

bool SystemFoldersEditor::setDefaultAccount(std::string_view sid) {
  std::lock_guard lock(state_->mutex);
  return state_->folders.setDefaultAccount(sid);
}

std::optional<std::string> SystemFoldersEditor::profileOf(std::string_view sid) const {
  std::lock_guard lock(state_->mutex);
  return state_->folders.profileOf(sid);
}

void SystemFoldersEditor::setEnvironment(std::string name, std::string value) {
  std::lock_guard lock(state_->mutex);
  state_->folders.setEnvironment(std::move(name), std::move(value));
}

void SystemFoldersEditor::removeEnvironment(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  state_->folders.removeEnvironment(name);
}

std::optional<std::string> SystemFoldersEditor::environment(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  return state_->folders.environment(name);
}

}  // namespace sim
