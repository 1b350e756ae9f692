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
      {"Ostrel Dizuza Davev", R"("Ostrel Dizuza Davev")"},
      {"a\tb", "\"a\tb\""},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      // A quote alone does not call for enclosing quotes, only for its escape.
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\)", R"(a\\)"},
      {R"(a \\)", R"("a \\\\")"},
      {R"(a "b)", R"("a \"b")"},
      {R"(a\ "b\)", R"("a\ \"b\\")"},
      // The cases of Go's syscall.EscapeArg, which follows the same rule.
      {"", R"("")"},
      {"a", "a"},
      {" ", R"(" ")"},
      {R"(\)", R"(\)"},
      {R"(")", R"(\")"},
      {R"(\")", R"(\\\")"},
      {R"(\\")", R"(\\\\\")"},
      {R"(\\ )", R"("\\ ")"},
      {R"( \\)", R"(" \\\\")"},
      {"a ", R"("a ")"},
      {R"(C:\)", R"(C:\)"},
      {R"(C:\Program Files (x32)\Common\)", R"("C:\Program Files (x32)\Common\\")"},
      {R"(C:\Users\Игорь\)", R"(C:\Users\Игорь\)"},
      {R"(Андрей\file)", R"(Андрей\file)"},
      {R"(C:\Windows\temp)", R"(C:\Windows\temp)"},
      {R"(c:\temp\newfile)", R"(c:\temp\newfile)"},
      {R"(\\?\C:\Windows)", R"(\\?\C:\Windows)"},
      {R"(\\?\)", R"(\\?\)"},
      {R"(\\.\C:\Windows\)", R"(\\.\C:\Windows\)"},
      {R"(\\server\share\file)", R"(\\server\share\file)"},
      {R"(\\newserver\tempshare\really.txt)", R"(\\newserver\tempshare\really.txt)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::quoteArgument(c.argument), c.quoted) << c.argument;
    // And each comes back unchanged.
    auto split = base::splitCommandLine(std::string("x.exe ") + base::quoteArgument(c.argument));
    ASSERT_TRUE(split.ok()) << c.argument;
    EXPECT_EQ(*split, (std::vector<std::string>{"x.exe", c.argument})) << c.argument;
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
