#include "platform/sim/snapshot.h"

#include <algorithm>
#include <iterator>

namespace sim {

Snapshot::Snapshot(std::vector<std::string> lines) : lines_(std::move(lines)) {
  std::sort(lines_.begin(), lines_.end());
}

std::string Snapshot::text() const {
  std::string all;
  for (const auto& line : lines_) all += line + "\n";
  return all;
}

std::string SnapshotDiff::text() const {
  std::string all;
  for (const auto& line : removed) all += "- " + line + "\n";
  for (const auto& line : added) all += "+ " + line + "\n";
  return all;
}

SnapshotDiff diff(const Snapshot& before, const Snapshot& after) {
  SnapshotDiff result;
  const auto& old = before.lines();
  const auto& now = after.lines();
  std::set_difference(now.begin(), now.end(), old.begin(), old.end(),
                      std::back_inserter(result.added));
  std::set_difference(old.begin(), old.end(), now.begin(), now.end(),
                      std::back_inserter(result.removed));
  return result;
}

}  // namespace sim
