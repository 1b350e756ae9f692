// Holds through the simulated machine's file system editor, outside any simulated process; the
// test child's copy is a file with a program registered at its path.

#include <mutex>

#include "conformance/removal_environment.h"
#include "platform/sim/calls.h"
#include "platform/sim/file_system_editor.h"
#include "platform/sim/machine_state.h"
#include "support/test_child.h"

namespace conformance {
namespace {

std::optional<sim::FileSystemEditor> editor() {
  sim::MachineState* state = sim::currentState();
  if (state == nullptr) return std::nullopt;
  return sim::FileSystemEditor(state->shared_from_this());
}

}  // namespace

HeldOpen::HeldOpen(std::string_view path, bool shareDelete) {
  if (auto files = editor()) hold_ = files->holdOpen(path, shareDelete).value_or(0);
}

HeldOpen::~HeldOpen() { release(); }

void HeldOpen::release() {
  if (hold_ == 0) return;
  if (auto files = editor()) (void)files->release(hold_);
  hold_ = 0;
}

bool copyTestChild(std::string_view path) {
  sim::MachineState* state = sim::currentState();
  if (state == nullptr) return false;
  std::lock_guard lock(state->mutex);
  if (state->files.writeFile(path, "MZ") != 0) return false;
  state->programs.add(path, support::testChildMain);
  return true;
}

}  // namespace conformance
