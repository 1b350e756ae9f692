#include "platform/sim/service_editor.h"

#include <mutex>
#include <utility>

#include "platform/sim/machine_state.h"

namespace sim {

ServiceEditor::ServiceEditor(std::shared_ptr<MachineState> state) : state_(std::move(state)) {}

bool ServiceEditor::create(ServiceSpec spec) {
  std::lock_guard lock(state_->mutex);
  return state_->services.create(std::move(spec), state_->processes);
}

bool ServiceEditor::remove(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  ServiceRecord* record = state_->services.find(name, state_->processes);
  return record != nullptr && state_->services.markForDeletion(*record, state_->processes) == 0;
}

bool ServiceEditor::setRunning(std::string_view name, bool running,
                               std::optional<std::uint32_t> processId) {
  std::lock_guard lock(state_->mutex);
  ServiceRecord* record = state_->services.find(name, state_->processes);
  if (record == nullptr) return false;
  record->spec.running = running;
  record->spec.processId = processId;
  record->stopsAt.reset();
  return true;
}

bool ServiceEditor::setStopResponse(std::string_view name, StopResponse response) {
  std::lock_guard lock(state_->mutex);
  ServiceRecord* record = state_->services.find(name, state_->processes);
  if (record == nullptr) return false;
  record->spec.onStop = response;
  return true;
}

bool ServiceEditor::setLevelUnreadable(std::string_view name, std::uint32_t level,
                                       std::uint32_t code) {
  std::lock_guard lock(state_->mutex);
  ServiceRecord* record = state_->services.find(name, state_->processes);
  if (record == nullptr) return false;
  if (code == 0) {
    record->spec.unreadableLevels.erase(level);
  } else {
    record->spec.unreadableLevels[level] = code;
  }
  return true;
}

std::optional<ServiceState> ServiceEditor::service(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  const ServiceRecord* record = std::as_const(state_->services).find(name, state_->processes);
  if (record == nullptr) return std::nullopt;
  return ServiceControl::stateOf(*record, state_->processes);
}

std::vector<ServiceState> ServiceEditor::all() const {
  std::lock_guard lock(state_->mutex);
  std::vector<ServiceState> result;
  for (const ServiceRecord* record : state_->services.all(state_->processes)) {
    result.push_back(ServiceControl::stateOf(*record, state_->processes));
  }
  return result;
}

std::uint32_t ServiceEditor::stopRequests(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  return state_->services.stopRequests(name);
}

}  // namespace sim
