// Child processes: exit codes, one pipe for both output streams, standard input, working
// directory, termination by context and by the grace period, and failing writers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "conformance/environment.h"
#include "platform/child.h"
#include "support/recording_writer.h"

namespace {

using ::testing::HasSubstr;

platform::ChildOptions testChild(std::vector<std::string> commands, base::Writer* output) {
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = std::move(commands);
  options.output = output;
  return options;
}

struct Outcome {
  base::Result<std::uint32_t> exit;
  std::string output;
};

Outcome run(platform::ChildOptions options) {
  support::RecordingWriter output;
  options.output = &output;
  auto child = platform::Child::start(std::move(options));
  if (!child) return {child.error(), {}};
  auto exit = child->wait();
  return {exit, output.text()};
}

std::string parentFolder(const std::string& path) { return path.substr(0, path.rfind('\\')); }

TEST(Child, PassesExitCodesThrough) {
  for (const std::uint32_t code : {0u, 1u, 2u, 42u, 255u, 256u, 0xC0000005u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    auto outcome = run(testChild({"exit", std::to_string(code)}, nullptr));
    ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
    EXPECT_EQ(*outcome.exit, code);
  }
}

TEST(Child, DeliversStandardOutputAndErrorInWriteOrder) {
  auto outcome = run(testChild(
      {"out", "eins\n", "err", "zwei\n", "out", "drei ", "err", "vier\n", "out", "Grüße …\n"},
      nullptr));
  ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
  EXPECT_EQ(outcome.output, "eins\nzwei\ndrei vier\nGrüße …\n");
}

TEST(Child, FeedsStandardInputThenItsEnd) {
  const std::string binary("a\0b\r\n\xff\x01", 7);
  const std::string large(1 << 20, 'x');
  const std::vector<std::optional<std::string>> inputs = {std::nullopt, "", "handshake\n", binary,
                                                          large};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input ? std::to_string(input->size()) + " bytes" : "none");
    auto options = testChild({"out", "<", "read-stdin", "4194304", "out", ">"}, nullptr);
    options.standardInput = input;
    auto outcome = run(std::move(options));
    ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
    std::string expected = "<";
    expected.append(input.value_or("")).append(">");
    EXPECT_EQ(outcome.output, expected);
  }
}

// Far more than a pipe holds: the input is written while the child runs, and a child that does
// not read it neither blocks the start nor outlives its deadline.
TEST(Child, StandardInputOfSeveralMebibytes) {
  std::string input(6 << 20, 'm');
  for (std::size_t i = 0; i < input.size(); i += 4093) input[i] = static_cast<char>('a' + i % 26);
  {
    auto options = testChild({"read-stdin", "8388608", "exit", "7"}, nullptr);
    options.standardInput = input;
    auto outcome = run(std::move(options));
    ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
    EXPECT_EQ(*outcome.exit, 7u);
    EXPECT_TRUE(outcome.output == input) << outcome.output.size() << " bytes came back";
  }
  {
    auto options = testChild({"out", "unread", "exit", "3"}, nullptr);
    options.standardInput = input;
    auto outcome = run(std::move(options));
    ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
    EXPECT_EQ(*outcome.exit, 3u);
    EXPECT_EQ(outcome.output, "unread");
  }
  {
    base::Context deadline(std::chrono::milliseconds(300));
    auto options = testChild({"sleep", "60000"}, nullptr);
    options.standardInput = input;
    options.context = &deadline;
    const auto started = std::chrono::steady_clock::now();
    auto outcome = run(std::move(options));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
    EXPECT_EQ(*outcome.exit, 1u);
  }
}

TEST(Child, ReadingStandardInputStopsAtTheLimit) {
  auto options = testChild({"read-stdin", "256"}, nullptr);
  options.standardInput = std::string(300, 'h');
  auto outcome = run(std::move(options));
  ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
  EXPECT_EQ(outcome.output, std::string(256, 'h'));
}

TEST(Child, RunsInTheGivenWorkingDirectory) {
  const std::string folder = parentFolder(conformance::testChildPath());
  auto options = testChild({"cwd"}, nullptr);
  options.workingDirectory = folder;
  auto outcome = run(std::move(options));
  ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
  EXPECT_EQ(outcome.output, folder + "\n");
}

TEST(Child, ReportsTheProcessIdentifierOfTheChild) {
  support::RecordingWriter output;
  auto child = platform::Child::start(testChild({"pid"}, &output));
  ASSERT_TRUE(child.ok()) << child.error().text();
  const auto id = child->processId();
  ASSERT_TRUE(child->wait().ok());
  EXPECT_NE(id, 0u);
  EXPECT_EQ(output.text(), std::to_string(id) + "\n");
}

TEST(Child, AcceptsAHiddenWindowAndNoWriter) {
  auto options = testChild({"out", "verworfen\n", "exit", "3"}, nullptr);
  options.hideWindow = true;
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  auto exit = child->wait();
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 3u);
}

TEST(Child, GivesItsOutputStreamsNoConsole) {
  auto outcome = run(testChild({"console"}, nullptr));
  ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
  EXPECT_EQ(outcome.output, "console 0\n");
}

TEST(Child, FailsToStartAMissingProgram) {
  auto options = testChild({}, nullptr);
  options.program = parentFolder(conformance::testChildPath()) + "\\fehlt-hier.exe";
  auto child = platform::Child::start(std::move(options));
  ASSERT_FALSE(child.ok());
  EXPECT_TRUE(base::isFileNotFound(child.error())) << child.error().text();
}

TEST(Child, FailsToStartInAMissingWorkingDirectory) {
  auto options = testChild({}, nullptr);
  options.workingDirectory = parentFolder(conformance::testChildPath()) + "\\fehlt-hier";
  auto child = platform::Child::start(std::move(options));
  ASSERT_FALSE(child.ok());
  EXPECT_TRUE(base::findWindowsCode(child.error()).has_value()) << child.error().text();
}

TEST(Child, TerminateEndsTheChildWithTheGivenCode) {
  support::RecordingWriter output;
  auto child = platform::Child::start(
      testChild({"out", "läuft\n", "sleep", "60000", "out", "zu spät\n"}, &output));
  ASSERT_TRUE(child.ok()) << child.error().text();
  ASSERT_TRUE(output.waitFor("läuft\n", std::chrono::seconds(30)));
  EXPECT_TRUE(child->terminate(77).ok());
  auto exit = child->wait();
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 77u);
  EXPECT_EQ(output.text(), "läuft\n");
}

TEST(Child, ContextDoneTerminatesTheChild) {
  // Cancelled by hand once the child runs, and by a deadline that passes while it runs.
  for (const bool byDeadline : {false, true}) {
    SCOPED_TRACE(byDeadline ? "deadline" : "cancel");
    base::Context cancelled;
    // Long enough for the child to start and write under Wine on a busy machine.
    base::Context deadline(std::chrono::seconds(2));
    support::RecordingWriter output;
    auto options = testChild({"out", "läuft\n", "sleep", "60000", "exit", "0"}, &output);
    options.context = byDeadline ? &deadline : &cancelled;
    auto child = platform::Child::start(std::move(options));
    ASSERT_TRUE(child.ok()) << child.error().text();
    // The deadline may pass before a slow machine has the child printing: only the cancel waits
    // for it, so that the termination of a running child is shown either way.
    if (!byDeadline) {
      ASSERT_TRUE(output.waitFor("läuft\n", std::chrono::seconds(30)));
      cancelled.cancel();
    }
    auto exit = child->wait();
    ASSERT_TRUE(exit.ok()) << exit.error().text();
    // Only termination gives a non-zero code: left alone, the child would exit with 0.
    EXPECT_NE(*exit, 0u);
    const std::string text = output.text();
    if (byDeadline) {
      EXPECT_TRUE(std::string_view("läuft\n").starts_with(text)) << text;
    } else {
      EXPECT_EQ(text, "läuft\n");
    }
  }
}

TEST(Child, DoesNotStartOnceTheContextIsDone) {
  base::Context context;
  context.cancel();
  auto options = testChild({"exit", "0"}, nullptr);
  options.context = &context;
  EXPECT_FALSE(platform::Child::start(std::move(options)).ok());
}

TEST(Child, GracePeriodCutsOffAGrandchildHoldingTheOutput) {
  support::RecordingWriter output;
  auto options = testChild({"grandchild", "2000", "out", "fertig\n", "exit", "0"}, &output);
  options.waitDelay = std::chrono::milliseconds(200);
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  auto exit = child->wait();
  // The child itself exited with 0, but its output was cut off: that is a failure.
  EXPECT_FALSE(exit.ok());
  EXPECT_EQ(output.text(), "fertig\n");
}

TEST(Child, WaitsForAGrandchildThatEndsWithinTheGracePeriod) {
  auto options = testChild({"grandchild", "100", "exit", "4"}, nullptr);
  options.waitDelay = std::chrono::seconds(20);
  auto outcome = run(std::move(options));
  ASSERT_TRUE(outcome.exit.ok()) << outcome.exit.error().text();
  EXPECT_EQ(*outcome.exit, 4u);
}

TEST(Child, ReportsAWriterThatFails) {
  support::FailingWriter failing;
  auto child = platform::Child::start(testChild({"out", "Zeile\n", "exit", "0"}, &failing));
  ASSERT_TRUE(child.ok()) << child.error().text();
  auto exit = child->wait();
  ASSERT_FALSE(exit.ok());
  EXPECT_THAT(exit.error().text(), HasSubstr(support::FailingWriter::failureText));
}

}  // namespace
