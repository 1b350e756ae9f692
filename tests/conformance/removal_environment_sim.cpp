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

namespace {

struct Model {
  const char* name;
  sim::DeletionSemantics semantics;
};
constexpr Model models[] = {
    {"newest", sim::DeletionSemantics::posixIgnoringReadonly},
    {"posix", sim::DeletionSemantics::posix},
    {"legacy", sim::DeletionSemantics::legacy},
};

}  // namespace

std::vector<std::string> deletionModels() {
  std::vector<std::string> names;
  for (const Model& model : models) names.emplace_back(model.name);
  return names;
}

bool useDeletionModel(std::string_view name) {
  auto files = editor();
  if (!files) return false;
  for (const Model& model : models) {
    if (name == model.name) {
      files->setDeletionSemantics(model.semantics);
      return true;
    }
  }
  return false;
}

bool makeReadOnly(std::string_view path) {
  auto files = editor();
  if (!files) return false;
  auto entry = files->entry(path);
  return entry && files->setAttributes(
                      path, (entry->attributes | platform::fileAttributeReadonly) &
                                ~(platform::fileAttributeNormal | platform::fileAttributeDirectory |
                                  platform::fileAttributeReparsePoint));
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
