// Texts at and far beyond the Windows maxima must be answered, neither crashing nor exhausting
// the stack; the Windows build runs this under its 2 MiB main-thread stack.

#include "base/pattern.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

using base::Pattern;
using base::Patterns;

constexpr std::size_t kLongestPath = 32'767;
constexpr std::size_t kMillion = 1'000'000;

// `head`, then `unit` repeated, then `tail`: `length` bytes, or just over when `unit` does not
// divide the room left.
std::string textOf(std::string_view head, std::string_view unit, std::string_view tail,
                   std::size_t length) {
  std::string text(head);
  while (text.size() + tail.size() < length) {
    text += unit;
  }
  text += tail;
  return text;
}

struct LongCase {
  const char* name;
  Pattern Patterns::*pattern;
  std::string_view head;
  std::string_view unit;
  std::string_view tail;
  bool matches;
};

constexpr LongCase kLongCases[] = {
    {"sid", &Patterns::profileSidPattern, "S-1-5-21-", "1-", "500", true},
    {"sid", &Patterns::profileSidPattern, "S-1-5-21-", "1-", "500.bak", false},
    {"update", &Patterns::updateScriptPattern, "Velmorant\\updates\\1", "0", ".2\\apply-update.ps1",
     true},
    {"update", &Patterns::updateScriptPattern, "Velmorant\\updates\\1", ".2", "\\apply-update.ps1",
     false},
    {"uninstall", &Patterns::uninstallScriptPattern, "Velmorant-Uninstall\\", "a",
     "\\uninstall.ps1", false},
    {"enrollment", &Patterns::enrollmentPattern, "enrollment-", "0", ".claim", false},
    {"shared", &Patterns::sharedPattern, "remote-repair-", "7", ".json.tmp", true},
    {"shared", &Patterns::sharedPattern, "remote-repair-", "7", ".json.old", false},
    {"pending", &Patterns::pendingPattern, "Velmorant-Entfernung-", "f", ".pending", false},
    {"hex64", &Patterns::hex64Pattern, "", "0", "", false},
    {"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid-Windows-x64-", "1.",
     " (2)_r1.log", true},
    {"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid_r", "a-", ".lo", false},
    // Non-ASCII text goes through case folding first: the Kelvin sign folds to k.
    {"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid_r", "\xe2\x84\xaa", ".log",
     true},
};

class PatternLimits : public testing::TestWithParam<std::size_t> {};

TEST_P(PatternLimits, LongNamesAreAnswered) {
  ASSERT_TRUE(base::patternsError().ok()) << base::patternsError().text();
  for (const LongCase& c : kLongCases) {
    const std::string text = textOf(c.head, c.unit, c.tail, GetParam());
    EXPECT_EQ((base::patterns().*c.pattern).matchesWhole(text), c.matches)
        << c.name << " on " << text.size() << " bytes starting " << c.head;
  }
}

TEST_P(PatternLimits, LongPathsMatchNoPattern) {
  const std::string path =
      textOf("C:\\Program Files\\", "Velmorant\\", "Velmorant.exe", GetParam());
  const Patterns& all = base::patterns();
  for (const Pattern* pattern :
       {&all.profileSidPattern, &all.updateScriptPattern, &all.uninstallScriptPattern,
        &all.enrollmentPattern, &all.sharedPattern, &all.pendingPattern, &all.hex64Pattern,
        &all.supportLogPattern}) {
    EXPECT_FALSE(pattern->matchesWhole(path));
  }
}

INSTANTIATE_TEST_SUITE_P(Pattern, PatternLimits, testing::Values(kLongestPath, kMillion),
                         [](const testing::TestParamInfo<std::size_t>& length) {
                           return "Bytes" + std::to_string(length.param);
                         });

}  // namespace
