// Consoles of child processes: a child given a console of its own keeps its code page changes
// and its control events there, and Ctrl+C and Ctrl+Break end exactly the processes of the
// console that have no handler taking them.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "conformance/environment.h"
#include "platform/child.h"
#include "platform/console.h"
#include "platform/constants.h"
#include "support/recording_writer.h"

namespace {

struct Outcome {
  base::Result<std::uint32_t> exit;
  std::string output;
};

Outcome runTestChild(std::vector<std::string> commands, bool ownConsole) {
  support::RecordingWriter output;
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = std::move(commands);
  options.output = &output;
  options.ownConsole = ownConsole;
  auto child = platform::Child::start(std::move(options));
  if (!child) return {child.error(), {}};
  auto exit = child->wait();
  return {exit, output.text()};
}

TEST(ChildConsole, AChildWithAConsoleOfItsOwnKeepsItsCodePagesThere) {
  if (auto why = conformance::ensureConsole(); !why.empty()) GTEST_SKIP() << why;
  auto ours = platform::consoleCodePages();
  ASSERT_TRUE(ours.ok()) << ours.error().text();
  const std::uint32_t other = ours->output == 65001 ? 1252 : 65001;
  const std::string page = std::to_string(other);

  auto own = runTestChild({"set-code-page", page, "code-page"}, true);
  ASSERT_TRUE(own.exit.ok()) << own.exit.error().text();
  EXPECT_EQ(*own.exit, 0u) << own.output;
  EXPECT_EQ(own.output, "code-page " + page + " " + page + "\n");
  auto after = platform::consoleCodePages();
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_EQ(after->input, ours->input);
  EXPECT_EQ(after->output, ours->output);

  // The hazard it avoids: a child on this process's console changes it for everyone on it.
  auto shared = runTestChild({"set-code-page", page}, false);
  ASSERT_TRUE(shared.exit.ok()) << shared.exit.error().text();
  auto changed = platform::consoleCodePages();
  ASSERT_FALSE(platform::setConsoleCodePages(*ours).failed());
  ASSERT_TRUE(changed.ok()) << changed.error().text();
  EXPECT_EQ(changed->output, other);
}

// Each child sends the event to its own console, which only it is attached to; this test process,
// on another console, would not survive it otherwise.
void expectInterruptEndsOnlyAProcessWithoutHandler(const std::string& kind) {
  auto plain = runTestChild({"interrupt", kind, "sleep", "3000", "out", "lebt\n"}, true);
  ASSERT_TRUE(plain.exit.ok()) << plain.exit.error().text();
  EXPECT_EQ(plain.output, "");
  if (auto gap = conformance::missing(conformance::Facility::controlCExitCode); gap.empty()) {
    EXPECT_EQ(*plain.exit, platform::statusControlCExit) << plain.output;
  } else {
    std::cout << "exit code not compared: " << gap << "\n";
  }

  auto ignoring =
      runTestChild({"ignore-interrupts", "interrupt", kind, "sleep", "500", "out", "lebt\n"}, true);
  ASSERT_TRUE(ignoring.exit.ok()) << ignoring.exit.error().text();
  EXPECT_EQ(*ignoring.exit, 0u) << ignoring.output;
  EXPECT_EQ(ignoring.output, "lebt\n");
}

TEST(ChildConsole, CtrlCEndsTheProcessesOfTheConsoleThatDoNotTakeIt) {
  expectInterruptEndsOnlyAProcessWithoutHandler("c");
}

TEST(ChildConsole, CtrlBreakEndsTheProcessesOfTheConsoleThatDoNotTakeIt) {
  if (auto gap = conformance::missing(conformance::Facility::controlBreakEvent); !gap.empty()) {
    GTEST_SKIP() << gap;
  }
  expectInterruptEndsOnlyAProcessWithoutHandler("break");
}

}  // namespace
