#pragma once
// The persistent state of the whole simulated machine as sorted lines of text, and the difference
// between two such captures: a run can be shown to have changed exactly the planned items.

#include <string>
#include <vector>

namespace sim {

class Snapshot {
 public:
  Snapshot() = default;
  // Sorts the lines.
  explicit Snapshot(std::vector<std::string> lines);

  const std::vector<std::string>& lines() const { return lines_; }
  // One line per item, each ended by a line feed.
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

struct SnapshotDiff {
  // Sorted; a line present n times more on one side is listed n times.
  std::vector<std::string> added;
  std::vector<std::string> removed;

  bool empty() const { return added.empty() && removed.empty(); }
  // "+ line" and "- line", one per line, removed first.
  std::string text() const;
};

SnapshotDiff diff(const Snapshot& before, const Snapshot& after);

}  // namespace sim
