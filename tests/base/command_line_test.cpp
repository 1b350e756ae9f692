// Quoting and composing. How splitting treats each construct is held equal to shell32 by the
// conformance suite (tests/conformance/command_line_test.cpp), which runs our splitter natively.

#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QuoteArgument, Table) {
  struct Case {
    const char* argument;
    const char* quoted;
  };
  const Case cases[] = {
      {"stop", "stop"},
      {"", R"("")"},
      {"Ostrel Dizuza Davev", R"("Ostrel Dizuza Davev")"},
      {"a\tb", "\"a\tb\""},
      // Backslashes are only special before a quote.
      {R"(C:\Windows\)", R"(C:\Windows\)"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\)", R"(a\\)"},
      {R"(a \\)", R"("a \\\\")"},
      {R"(")", R"("\"")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::quoteArgument(c.argument), c.quoted) << c.argument;
  }
}

TEST(ComposeCommandLine, QuotesTheProgramOnlyWhenItMustAndNeverEscapesIt) {
  auto plain =
      base::composeCommandLine(R"(C:\Windows\System32\sc.exe)", {"stop", "Ostrel Dizuza Davev"});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, R"(C:\Windows\System32\sc.exe stop "Ostrel Dizuza Davev")");

  // The program name knows no escapes: its trailing backslash stays single before the quote.
  auto spaced = base::composeCommandLine(R"(C:\Program Files\x\)", {});
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(*spaced, R"("C:\Program Files\x\")");

  auto empty = base::composeCommandLine("", {""});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, R"("" "")");
}

TEST(ComposeCommandLine, FailsForAProgramNameWithAQuote) {
  EXPECT_FALSE(base::composeCommandLine(R"(C:\a"b.exe)", {"x"}).ok());
}

TEST(SplitCommandLine, EmptyTextGivesNoArgumentsAndNulFails) {
  auto none = base::splitCommandLine("");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  using namespace std::string_literals;
  EXPECT_FALSE(base::splitCommandLine("a.exe x\0y"s).ok());
  EXPECT_FALSE(base::splitCommandLine("\0"s).ok());
}

}  // namespace
