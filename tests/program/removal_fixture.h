#pragma once
// What the removal tests share: a fresh simulated machine per test, and the snapshot lines of
// single entries and of whole folders, so that a test can name exactly what went and show that
// a canary stayed byte for byte.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/machine.h"
#include "nothing_left_open.h"
#include "platform/sim/snapshot.h"

namespace removal_fixture {

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::FileSystemEditor files = machine.fileSystem();
};

// The path of a file system line ("file C:\a b\c size=1 ..."); nothing for any other line.
inline std::optional<std::string> entryPath(std::string_view line) {
  constexpr std::array<std::string_view, 5> kinds = {"file ", "folder ", "junction ", "symlink ",
                                                     "reparse "};
  const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&](std::string_view k) { return line.starts_with(k); });
  if (kind == kinds.end()) return std::nullopt;
  line.remove_prefix(kind->size());
  constexpr std::array<std::string_view, 7> fields = {
      " size=", " id=", " tag=", " directory", " file target", " attributes=", " modified="};
  std::size_t end = line.size();
  for (auto field : fields) end = std::min(end, line.find(field));
  return std::string(line.substr(0, end));
}

// The lines of the entry `folder` and of everything below it.
inline std::vector<std::string> linesUnder(const sim::Snapshot& snapshot, std::string_view folder) {
  const std::string inside = std::string(folder) + "\\";
  std::vector<std::string> lines;
  for (const auto& line : snapshot.lines()) {
    auto path = entryPath(line);
    if (path && (*path == folder || path->starts_with(inside))) lines.push_back(line);
  }
  return lines;
}

// The lines of exactly the entries named "kind path" ("file C:\x\y"), in snapshot order; a name
// that matches no line adds a marker line, so that a wrong name shows in the comparison.
inline std::vector<std::string> linesOf(const sim::Snapshot& snapshot,
                                        const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  for (const auto& item : items) {
    bool found = false;
    for (const auto& line : snapshot.lines()) {
      auto path = entryPath(line);
      if (path && line.starts_with(item) && item.size() == line.find(' ') + 1 + path->size()) {
        lines.push_back(line);
        found = true;
      }
    }
    if (!found) lines.push_back("(kein Eintrag) " + item);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace removal_fixture
