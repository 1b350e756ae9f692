#include <gtest/gtest.h>

#include "program/outcome_windows.h"

namespace {

using program::decideOutcome;

base::Result<std::uint32_t> exitCode(std::uint32_t code) { return code; }

TEST(OutcomeTest, EveryRowInOrder) {
  struct Case {
    const char* name;
    bool cancelled;
    base::Result<std::uint32_t> worker;
    std::optional<std::string> boxStart;
    std::uint32_t flags;
    int exitCode;
  };
  const Case cases[] = {
      {"time limit wins over success", true, exitCode(0), "Das Zeitlimit wurde erreicht.", 0x30, 1},
      {"time limit wins over a wait failure", true, base::Error::message("x"),
       "Das Zeitlimit wurde erreicht.", 0x30, 1},
      {"declined", false, exitCode(2), std::nullopt, 0, 0},
      {"quarantine", false, exitCode(5), "Es sind noch isolierte Programmdateien vorhanden.", 0x40,
       5},
      {"guard", false, exitCode(4),
       "Ostrel Dizuza Davev wird entfernt …\nDer Ostrel-Diebstahlschutz", 0x30, 4},
      {"unconfirmed", false, exitCode(3),
       "Die geprüften lokalen Ostrel-Komponenten sind entfernt. Die Geräteverwaltung", 0x40, 3},
      {"failure", false, exitCode(1), "Entfernung noch nicht vollständig bestätigt.", 0x30, 1},
      {"crash code", false, exitCode(0xC0000005u), "Entfernung noch nicht vollständig bestätigt.",
       0x30, 1},
      {"not started", false, base::Error::windows(2, "not found"),
       "Entfernung noch nicht vollständig bestätigt.", 0x30, 1},
      {"success", false, exitCode(0),
       "Die geprüften lokalen Ostrel-Dienste, Programm- und Profildaten", 0x40, 0},
  };
  const std::string output =
      "  Ostrel Dizuza Davev wird entfernt …\nDer Ostrel-Diebstahlschutz ist aktiv.\r\n";
  for (const auto& c : cases) {
    auto outcome = decideOutcome(c.cancelled, c.worker, output);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.name;
    ASSERT_EQ(outcome.boxText.has_value(), c.boxStart.has_value()) << c.name;
    if (!c.boxStart) continue;
    EXPECT_EQ(outcome.boxText->rfind(*c.boxStart, 0), 0u) << c.name << ": " << *outcome.boxText;
    EXPECT_EQ(outcome.boxFlags, c.flags) << c.name;
  }
}

TEST(OutcomeTest, GuardRowShowsWholeTrimmedOutput) {
  std::string output = "\n Ostrel Dizuza Davev wird entfernt …\n" + std::string(5000, 'x') + "\r\n";
  auto outcome = decideOutcome(false, exitCode(4), output);
  EXPECT_EQ(*outcome.boxText, "Ostrel Dizuza Davev wird entfernt …\n" + std::string(5000, 'x'));
}

TEST(OutcomeTest, FailureRowCutsTrimmedOutputAt1200CodePoints) {
  const std::string prefix =
      "Entfernung noch nicht vollständig bestätigt. Schließen Sie offene Fenster und führen Sie "
      "das Programm nach einem regulären Neustart erneut aus.\n\n";
  // Umlauts and the ellipsis count as one code point each.
  std::string body;
  for (int i = 0; i < 700; ++i) body += "ä…";
  auto outcome = decideOutcome(false, exitCode(1), "\r\n" + body + "\n");
  std::string expected;
  for (int i = 0; i < 600; ++i) expected += "ä…";
  EXPECT_EQ(*outcome.boxText, prefix + expected);

  EXPECT_EQ(*decideOutcome(false, exitCode(1), "").boxText, prefix);
  EXPECT_EQ(*decideOutcome(false, exitCode(1), " \r\n\t").boxText, prefix);
}

TEST(OutcomeTest, ExcerptCountsInvalidBytesAsOneCharacterEach) {
  EXPECT_EQ(program::outputExcerpt("a\xff\xfe"
                                   "b",
                                   3),
            "a\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(program::outputExcerpt("abc", 1200), "abc");
}

}  // namespace
