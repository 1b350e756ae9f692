#include "platform/sim/desktop.h"

namespace sim {

std::optional<std::int32_t> Desktop::takeQueuedAnswer() {
  if (answers_.empty()) return std::nullopt;
  const auto answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::size_t Desktop::recordBox(BoxRecord box) {
  boxes_.push_back(std::move(box));
  return boxes_.size() - 1;
}

}  // namespace sim
