#pragma once
// What the registry cleanup tests share: a layout with the product's images, the registry lines
// of a snapshot below a key or of one value, and the check that a run removed exactly those.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "platform/sim/machine.h"
#include "program/layout.h"

namespace registry_fixture {

inline constexpr const char* velmorantExe = "C:\\Program Files\\Velmorant\\Velmorant.exe";
inline constexpr const char* technicianExe =
    "C:\\Users\\J\u00fcrgen\\AppData\\Local\\Programs\\Velmorant-Techniker\\"
    "Velmorant-Techniker.exe";

// How the product registers its executable: quoted, since the path holds a blank.
inline std::string quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

inline program::Layout layoutWithImages(bool unified = false) {
  program::Layout layout;
  layout.images = {velmorantExe, technicianExe};
  layout.unified = unified;
  return layout;
}

// The snapshot lines of the key `path` and of everything below it; key names ignore case.
inline std::vector<std::string> keyLines(const sim::Snapshot& snapshot, std::string_view path) {
  const std::string key = base::foldCase(path);
  std::vector<std::string> lines;
  for (const auto& line : snapshot.lines()) {
    for (std::string_view kind : {"key ", "link ", "value "}) {
      if (!line.starts_with(kind)) continue;
      const std::string rest = base::foldCase(std::string_view(line).substr(kind.size()));
      if (rest == key || rest.starts_with(key + "\\") || rest.starts_with(key + " [")) {
        lines.push_back(line);
      }
    }
  }
  return lines;
}

// The snapshot line of one value.
inline std::vector<std::string> valueLines(const sim::Snapshot& snapshot, std::string_view key,
                                           std::string_view name) {
  const std::string prefix =
      base::foldCase("value " + std::string(key) + " [" + std::string(name) + "] = ");
  std::vector<std::string> lines;
  for (const auto& line : snapshot.lines()) {
    if (base::foldCase(line).starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

// A diff short enough to read: long lines cut.
inline std::string shortText(const sim::SnapshotDiff& change) {
  std::string text;
  for (const auto* side : {&change.removed, &change.added}) {
    for (const auto& line : *side) {
      text += (side == &change.removed ? "- " : "+ ") + line.substr(0, 240) + "\n";
    }
  }
  return text;
}

// Nothing was added, and exactly `expected` (lines of `before`) went.
inline void expectRemovedExactly(const sim::Snapshot& before, const sim::Snapshot& after,
                                 std::vector<std::string> expected) {
  const auto change = sim::diff(before, after);
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(change.added.empty()) << shortText(change);
  EXPECT_TRUE(change.removed == expected) << shortText(change);
}

}  // namespace registry_fixture
