#include "platform/sim/program_registry.h"

#include "base/unicode.h"

namespace sim {

void ProgramRegistry::add(std::string_view imagePath, Program program) {
  programs_[base::foldCase(imagePath)] = std::make_shared<const Program>(std::move(program));
}

std::shared_ptr<const Program> ProgramRegistry::find(std::string_view imagePath) const {
  auto found = programs_.find(base::foldCase(imagePath));
  return found == programs_.end() ? nullptr : found->second;
}

}  // namespace sim
