// Command-line splitting: the same table against our splitter (Linux build) and against shell32's
// CommandLineToArgvW (Windows build), so the simulated machine splits exactly as Windows does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/command_line.h"
#include "platform/command_line.h"

namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
  const char* commandLine;
  Arguments arguments;
};

void expectSplit(const SplitCase& c) {
  auto split = platform::splitCommandLine(c.commandLine);
  ASSERT_TRUE(split.ok()) << c.commandLine << ": " << split.error().text();
  EXPECT_EQ(*split, c.arguments) << c.commandLine;
}

TEST(CommandLineSplit, ServiceCommandLines) {
  const SplitCase cases[] = {
      {R"("C:\Program Files\Velmorant\Velmorant.exe" --service)",
       {R"(C:\Program Files\Velmorant\Velmorant.exe)", "--service"}},
      // Unquoted, the path ends at its first blank.
      {R"(C:\Program Files\Velmorant\Velmorant.exe --service)",
       {R"(C:\Program)", R"(Files\Velmorant\Velmorant.exe)", "--service"}},
      {R"(C:\ProgramData\Velmorant\Velmorant-Monitor.exe)",
       {R"(C:\ProgramData\Velmorant\Velmorant-Monitor.exe)"}},
      {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe -NoProfile -ExecutionPolicy Bypass -File "C:\ProgramData\Velmorant\updates\1.2.3\apply-update.ps1")",
       {R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)", "-NoProfile",
        "-ExecutionPolicy", "Bypass", "-File",
        R"(C:\ProgramData\Velmorant\updates\1.2.3\apply-update.ps1)"}},
      {R"("C:\Users\Jürgen\Velmorant.exe" "Größe: 5 µm")",
       {R"(C:\Users\Jürgen\Velmorant.exe)", "Größe: 5 µm"}},
  };
  for (const SplitCase& c : cases) expectSplit(c);
}

TEST(CommandLineSplit, ProgramNameKnowsNoEscapes) {
  const SplitCase cases[] = {
      // A quoted name runs to the next quote, backslashes included; the next argument may follow
      // right after it.
      {R"("C:\a b\" x)", {R"(C:\a b\)", "x"}},
      {R"("C:\x\"y z)", {R"(C:\x\)", "y", "z"}},
      {R"("a b"c d)", {"a b", "c", "d"}},
      {R"("ab""cd" e)", {"ab", "cd", "e"}},
      {R"("unterminated name)", {"unterminated name"}},
      {R"("")", {""}},
      {R"(")", {""}},
      // Unquoted, it runs to the first blank or tab, quotes and backslashes kept as written.
      {R"(a"b c"d e)", {R"(a"b)", "cd e"}},
      {R"(123\"abc" d e)", {R"(123\"abc")", "d", "e"}},
      {"x\ty", {"x", "y"}},
      // Leading blanks leave an empty program name.
      {" a b", {"", "a", "b"}},
      {"\ta", {"", "a"}},
      {" ", {""}},
  };
  for (const SplitCase& c : cases) expectSplit(c);
}

TEST(CommandLineSplit, BlanksTabsAndEmptyArguments) {
  const SplitCase cases[] = {
      {"x  a\t\tb  ", {"x", "a", "b"}},
      {"x \t", {"x"}},
      {R"(x "")", {"x", ""}},
      {R"(x "" "" a)", {"x", "", "", "a"}},
      {R"(x ")", {"x", ""}},
      {R"(x "a b"c" d"e f)", {"x", "a bc de", "f"}},
      {"x \"a\tb\"", {"x", "a\tb"}},
      // Only blank and tab separate; other control characters are ordinary.
      {"x a\nb\rc\vd", {"x", "a\nb\rc\vd"}},
  };
  for (const SplitCase& c : cases) expectSplit(c);
}

TEST(CommandLineSplit, BackslashRuns) {
  const SplitCase cases[] = {
      {R"(x a\\\b)", {"x", R"(a\\\b)"}},
      {R"(x a\ b\)", {"x", R"(a\)", R"(b\)"}},
      {R"(x a\"b)", {"x", R"(a"b)"}},
      {R"(x a\\"b c")", {"x", R"(a\b c)"}},
      {R"(x a\\\"b)", {"x", R"(a\"b)"}},
      {R"(x a\\\\"b c" d)", {"x", R"(a\\b c)", "d"}},
      {R"(x \\\\"a b")", {"x", R"(\\a b)"}},
      {R"(x "a\\\"b")", {"x", R"(a\"b)"}},
      {R"(x "a b\\" c)", {"x", R"(a b\)", "c"}},
      {R"(x "\"")", {"x", R"(")"}},
      {R"(x "ab\"c" "\\" d)", {"x", R"(ab"c)", R"(\)", "d"}},
  };
  for (const SplitCase& c : cases) expectSplit(c);
}

// Inside a quoted part, a doubled quote gives one literal quote and ends the part (shell32's rule;
// the C runtime's own argv parser since 2008 stays inside the quotes instead).
TEST(CommandLineSplit, DoubledQuotes) {
  const SplitCase cases[] = {
      {R"(x a"b"" c d)", {"x", R"(ab")", "c", "d"}},
      {R"(x "a"")", {"x", R"(a")"}},
      {R"(x "a"" b)", {"x", R"(a")", "b"}},
      {R"(x a""b c)", {"x", "ab", "c"}},
      {R"(x three"""quotes next)", {"x", R"(three"quotes)", "next"}},
      {R"(x four"""" quotes" next)", {"x", R"(four" quotes)", "next"}},
      {R"(x five"""""quotes next)", {"x", R"(five"quotes)", "next"}},
      {R"(x """""")", {"x", R"("")"}},
      {R"(x """"" y)", {"x", R"(")", "y"}},
      {R"(x "abc" """")", {"x", "abc", R"(")"}},
      {R"("EXE """for""" check)", {"EXE ", R"(for")", "check"}},
  };
  for (const SplitCase& c : cases) expectSplit(c);
}

TEST(CommandLineSplit, EmptyTextGivesNoArgumentsAndTextWindowsCannotTakeFails) {
  auto none = platform::splitCommandLine("");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  using namespace std::string_literals;
  EXPECT_FALSE(platform::splitCommandLine("x.exe a\0b"s).ok());
  EXPECT_FALSE(platform::splitCommandLine("x.exe a\xFF").ok());
}

// Every argument of up to four characters from an alphabet of the characters that matter.
std::vector<std::string> trickyArguments() {
  const std::string alphabet[] = {"a", " ", "\t", "\"", "\\", "ü"};
  std::vector<std::string> arguments{""};
  std::size_t from = 0;
  for (int length = 1; length <= 4; ++length) {
    const std::size_t to = arguments.size();
    for (std::size_t i = from; i < to; ++i) {
      for (const std::string& c : alphabet) arguments.push_back(arguments[i] + c);
    }
    from = to;
  }
  return arguments;
}

TEST(CommandLineSplit, ComposedArgumentsComeBackUnchanged) {
  const std::vector<std::string> arguments = trickyArguments();
  ASSERT_EQ(arguments.size(), 1555u);
  // One argument per command line, so a failure names its argument ...
  for (const std::string& argument : arguments) {
    auto commandLine = base::composeCommandLine(R"(C:\Program Files\x.exe)", {argument});
    ASSERT_TRUE(commandLine.ok());
    auto split = platform::splitCommandLine(*commandLine);
    ASSERT_TRUE(split.ok()) << *commandLine;
    EXPECT_EQ(*split, Arguments({R"(C:\Program Files\x.exe)", argument})) << *commandLine;
  }
  // ... and all of them in one, so no argument leaks into its neighbour.
  auto all = base::composeCommandLine("x.exe", arguments);
  ASSERT_TRUE(all.ok());
  auto split = platform::splitCommandLine(*all);
  ASSERT_TRUE(split.ok());
  ASSERT_EQ(split->size(), arguments.size() + 1);
  EXPECT_EQ(Arguments(split->begin() + 1, split->end()), arguments);
}

TEST(CommandLineSplit, ComposedProgramNamesComeBackUnchanged) {
  const char* programs[] = {R"(C:\Windows\System32\sc.exe)",
                            R"(C:\Program Files\Velmorant\Velmorant.exe)",
                            R"(C:\a b\)",
                            R"(C:\a\\)",
                            "",
                            "a\tb",
                            R"(C:\Users\Jürgen\x.exe)"};
  for (const char* program : programs) {
    auto commandLine = base::composeCommandLine(program, {"stop", "Ostrel Dizuza Davev"});
    ASSERT_TRUE(commandLine.ok()) << program;
    auto split = platform::splitCommandLine(*commandLine);
    ASSERT_TRUE(split.ok()) << *commandLine;
    EXPECT_EQ(*split, Arguments({program, "stop", "Ostrel Dizuza Davev"})) << *commandLine;
  }
}

}  // namespace
