#include "base/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace base {
namespace {

Pattern compiled(std::string_view source) {
  Result<Pattern> pattern = Pattern::compile(source);
  EXPECT_TRUE(pattern.ok()) << source << ": " << pattern.error().text();
  return pattern.ok() ? std::move(pattern).value() : Pattern();
}

TEST(Pattern, MatchesOnlyTheWholeText) {
  const Pattern pattern = compiled("ab+c");
  EXPECT_TRUE(pattern.matchesWhole("abbc"));
  EXPECT_FALSE(pattern.matchesWhole("xabbc"));
  EXPECT_FALSE(pattern.matchesWhole("abbcx"));
  // `$` is the end of the text, not the end of a line.
  EXPECT_FALSE(compiled("^abc$").matchesWhole("abc\n"));
  EXPECT_FALSE(compiled("^a.c$").matchesWhole("a\nc"));
}

TEST(Pattern, DefaultMatchesNothing) {
  EXPECT_FALSE(Pattern().matchesWhole(""));
  EXPECT_FALSE(Pattern().matchesWhole("anything"));
}

TEST(Pattern, RefusesSourcesItCannotHonour) {
  for (const std::string_view source : {
           "a(b",              // not a regular expression
           "(?i)^Velmorant$",  // would never match folded text
           "(?i)\\D",          // the same for an escape
           "a(?i)b",           // inline modifiers other than the leading one
           "(?-i)a",           // ...
           "(?s:.)",           // ...
           "\xc3\xa4",         // non-ASCII
       }) {
    const Result<Pattern> pattern = Pattern::compile(source);
    EXPECT_FALSE(pattern.ok()) << source;
    if (!pattern.ok()) {
      EXPECT_NE(pattern.error().text().find(source), std::string::npos) << pattern.error().text();
    }
  }
}

TEST(Pattern, IgnoringCaseFoldsTheTextLikePathComparison) {
  const Pattern pattern = compiled("(?i)^ski-[a-f]+$");
  EXPECT_TRUE(pattern.matchesWhole("SKI-abcDEF"));
  EXPECT_TRUE(pattern.matchesWhole("\xc5\xbf\xe2\x84\xaai-AB"));  // ſ and the Kelvin sign
  EXPECT_FALSE(pattern.matchesWhole("\xd1\x95ki-ab"));            // Cyrillic dze is no s
  EXPECT_FALSE(compiled("^ski$").matchesWhole("SKI"));
}

TEST(Pattern, GivingUpCountsAsNoMatch) {
  // The first alternative backtracks exponentially before the second one would match.
  const Pattern pattern = compiled("(?:(?:a|aa)*x|a*)");
  EXPECT_TRUE(pattern.matchesWhole("aaaa"));
  EXPECT_FALSE(pattern.matchesWhole(std::string(60, 'a')));
}

struct PatternCase {
  const char* name;
  Pattern Patterns::*pattern;
  std::string_view text;
  bool matches;
};

class ProgramPatterns : public testing::TestWithParam<PatternCase> {};

TEST(PatternsCompile, WithoutError) { EXPECT_TRUE(patternsError().ok()) << patternsError().text(); }

TEST_P(ProgramPatterns, AcceptOnlyTheirNames) {
  const PatternCase& c = GetParam();
  EXPECT_EQ((patterns().*c.pattern).matchesWhole(c.text), c.matches) << c.name << ": " << c.text;
}

#define HEX16 "0123456789abcdef"
#define HEX_UPPER16 "0123456789ABCDEF"

INSTANTIATE_TEST_SUITE_P(
    Pattern, ProgramPatterns,
    testing::Values(
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-5-21-1-2-3-500", true},
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-12-1-4-5-6", true},
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-5-21-1-2-3-501.bak", false},
        PatternCase{"sid", &Patterns::profileSidPattern, "s-1-5-21-1-2-3-500", false},
        PatternCase{"sid", &Patterns::profileSidPattern, "s-1-5-18", false},
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-5-18", false},
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-5-32-544", false},
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-5-21-", false},
        PatternCase{"sid", &Patterns::profileSidPattern, "S-1-5-21-1-2-3-500\n", false},

        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant\\updates\\1.2.3\\apply-update.ps1", true},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant\\updates\\1.2\\apply-update.ps1", true},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "VELMORANT\\UPDATES\\10.20.30.40\\APPLY-UPDATE.PS1", true},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant\\updates\\1.2\\apply-update.p\xc5\xbf"
                    "1",
                    true},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant\\updates\\1\\apply-update.ps1", false},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant\\updates\\1.2.3.4.5\\apply-update.ps1", false},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant\\updates\\1..2\\apply-update.ps1", false},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "Velmorant/updates/1.2/apply-update.ps1", false},
        PatternCase{"update", &Patterns::updateScriptPattern,
                    "x\\Velmorant\\updates\\1.2\\apply-update.ps1", false},

        PatternCase{"uninstall", &Patterns::uninstallScriptPattern,
                    "Velmorant-Uninstall\\" HEX16 HEX16 "\\uninstall.ps1", true},
        PatternCase{"uninstall", &Patterns::uninstallScriptPattern,
                    "velmorant-uninstall\\" HEX_UPPER16 HEX_UPPER16 "\\UNINSTALL.PS1", true},
        PatternCase{"uninstall", &Patterns::uninstallScriptPattern,
                    "Velmorant-Uninstall\\" HEX16 "0123456789abcde\\uninstall.ps1", false},
        PatternCase{"uninstall", &Patterns::uninstallScriptPattern,
                    "Velmorant-Uninstall\\" HEX16 HEX16 "0\\uninstall.ps1", false},
        PatternCase{"uninstall", &Patterns::uninstallScriptPattern,
                    "Velmorant-Uninstall\\" HEX16 "0123456789abcdeg\\uninstall.ps1", false},

        PatternCase{"enrollment", &Patterns::enrollmentPattern, "enrollment-" HEX_UPPER16 ".claim",
                    true},
        PatternCase{"enrollment", &Patterns::enrollmentPattern, "Enrollment.LOG", true},
        PatternCase{"enrollment", &Patterns::enrollmentPattern, "review-state.json", true},
        PatternCase{"enrollment", &Patterns::enrollmentPattern, "enrollment-12ab.claim", false},
        PatternCase{"enrollment", &Patterns::enrollmentPattern, "enrollment.log.tmp", false},
        PatternCase{"enrollment", &Patterns::enrollmentPattern, "enrollment.logreview-state.json",
                    false},

        PatternCase{"shared", &Patterns::sharedPattern, "installation.id", true},
        PatternCase{"shared", &Patterns::sharedPattern, "Monitor.JSON", true},
        PatternCase{"shared", &Patterns::sharedPattern, "tray.json.previous", true},
        PatternCase{"shared", &Patterns::sharedPattern, "monitor-update.log", true},
        PatternCase{"shared", &Patterns::sharedPattern, "monitoring.log.tmp", true},
        PatternCase{"shared", &Patterns::sharedPattern, "Velmorant-Status.exe", true},
        PatternCase{"shared", &Patterns::sharedPattern, "remote-repair-12.json", true},
        PatternCase{"shared", &Patterns::sharedPattern,
                    "\xe2\x84\xaanowledge-completion-outbox.json", true},  // Kelvin sign
        PatternCase{"shared", &Patterns::sharedPattern, "remote-repair-.json", false},
        PatternCase{"shared", &Patterns::sharedPattern, "monitor.json.tmp.previous", false},
        PatternCase{"shared", &Patterns::sharedPattern, "installation.id.bak", false},
        PatternCase{"shared", &Patterns::sharedPattern, "Velmorant.exe", false},
        PatternCase{"shared", &Patterns::sharedPattern, "notes.txt", false},

        PatternCase{"pending", &Patterns::pendingPattern,
                    "Velmorant-Entfernung-" HEX16 HEX16 ".pending", true},
        PatternCase{"pending", &Patterns::pendingPattern,
                    "Velmorant-Entfernung-" HEX_UPPER16 HEX_UPPER16 ".pending", false},
        PatternCase{"pending", &Patterns::pendingPattern,
                    "velmorant-entfernung-" HEX16 HEX16 ".pending", false},
        PatternCase{"pending", &Patterns::pendingPattern,
                    "Velmorant-Entfernung-" HEX16 "0123456789abcde.pending", false},
        PatternCase{"pending", &Patterns::pendingPattern,
                    "Velmorant-Entfernung-" HEX16 HEX16 ".pending.tmp", false},

        PatternCase{"hiveMount", &Patterns::hiveMountPattern, "Velmorant-Entfernung-" HEX16 HEX16,
                    true},
        PatternCase{"hiveMount", &Patterns::hiveMountPattern,
                    "Velmorant-Entfernung-" HEX16 HEX_UPPER16, false},
        PatternCase{"hiveMount", &Patterns::hiveMountPattern,
                    "Velmorant-Entfernung-" HEX16 HEX16 ".pending", false},
        PatternCase{"hiveMount", &Patterns::hiveMountPattern,
                    "S-1-5-21-1-Velmorant-Entfernung-" HEX16 HEX16, false},

        PatternCase{"hex64", &Patterns::hex64Pattern, HEX16 HEX16 HEX16 HEX16, true},
        PatternCase{"hex64", &Patterns::hex64Pattern, HEX16 HEX16 HEX16 "0123456789abcde", false},
        PatternCase{"hex64", &Patterns::hex64Pattern, HEX16 HEX16 HEX16 HEX16 "0", false},
        PatternCase{"hex64", &Patterns::hex64Pattern, HEX16 HEX16 HEX16 HEX_UPPER16, false},
        PatternCase{"hex64", &Patterns::hex64Pattern, HEX16 HEX16 HEX16 HEX16 "\n", false},

        PatternCase{"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid.log", true},
        PatternCase{"supportLog", &Patterns::supportLogPattern,
                    "velmorant-zadazirorid-windows-x64-1.4.2.log", true},
        PatternCase{"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid (3).log",
                    true},
        PatternCase{"supportLog", &Patterns::supportLogPattern,
                    "Velmorant-Zadazirorid_r2024.05-beta.log", true},
        PatternCase{"supportLog", &Patterns::supportLogPattern,
                    "Velmorant-Zadazirorid-Windows-x64-1.4 (12)_rA_b.c-D.LOG", true},
        PatternCase{"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid.log.old",
                    false},
        PatternCase{"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid (x).log",
                    false},
        PatternCase{"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid_r.log",
                    false},
        PatternCase{"supportLog", &Patterns::supportLogPattern, "Velmorant-Zadazirorid_r1 (2).log",
                    false}));

}  // namespace
}  // namespace base
