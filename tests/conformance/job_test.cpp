// Job objects with kill-on-close: a process that joined one takes everything it started with it
// when it ends. The grandchild below holds the test's output pipe; only its death lets the wait
// finish within the grace period without cutting the output off.

#include <gtest/gtest.h>

#include "conformance/environment.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/job.h"
#include "support/recording_writer.h"

namespace {

platform::ChildOptions jobChild(std::vector<std::string> commands, base::Writer* output) {
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = std::move(commands);
  options.output = output;
  options.waitDelay = std::chrono::seconds(10);
  return options;
}

TEST(Job, IsCreatedAndTakesTheKillOnCloseLimit) {
  auto job = platform::createJobObject();
  ASSERT_TRUE(job.ok()) << job.error().text();
  EXPECT_TRUE(*job);
  auto limited = platform::setJobExtendedLimits(*job, platform::jobObjectLimitKillOnJobClose);
  EXPECT_TRUE(limited.ok()) << limited.text();
}

TEST(Job, GrandchildDiesWhenTheChildInTheJobIsTerminated) {
  support::RecordingWriter output;
  auto child = platform::Child::start(
      jobChild({"join-job", "grandchild", "60000", "out", "bereit\n", "sleep", "60000"}, &output));
  ASSERT_TRUE(child.ok()) << child.error().text();
  ASSERT_TRUE(output.waitFor("bereit\n", std::chrono::seconds(30))) << output.text();
  ASSERT_TRUE(child->terminate(9).ok());
  auto exit = child->wait();
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 9u);
}

TEST(Job, GrandchildDiesWhenTheChildInTheJobExits) {
  support::RecordingWriter output;
  auto child = platform::Child::start(
      jobChild({"join-job", "grandchild", "60000", "out", "fertig\n", "exit", "0"}, &output));
  ASSERT_TRUE(child.ok()) << child.error().text();
  auto exit = child->wait();
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 0u);
  EXPECT_EQ(output.text(), "fertig\n");
}

std::string outputOf(const std::vector<std::string>& commands) {
  support::RecordingWriter output;
  auto child = platform::Child::start(jobChild(commands, &output));
  EXPECT_TRUE(child.ok()) << child.error().text();
  if (!child.ok()) return {};
  auto exit = child->wait();
  EXPECT_TRUE(exit.ok() && *exit == 0u) << commands.back() << ": " << output.text();
  return output.text();
}

// A job's members may start children outside it only where the job allows breakaway; without
// that, CREATE_BREAKAWAY_FROM_JOB makes the start fail with ERROR_ACCESS_DENIED.
TEST(Job, ChildStartsOutsideTheJobOnlyWhereTheJobAllowsIt) {
  // The grandchild reports from outside every job.
  EXPECT_EQ(outputOf({"join-job-breakaway", "start-outside-job"}), "breakaway 0\n");
  EXPECT_EQ(outputOf({"join-job", "start-outside-job"}), "start 5\n");
}

TEST(Job, QueryTellsWhetherTheJobAllowsBreakaway) {
  if (const auto reason = conformance::missing(conformance::Facility::jobQuery); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  EXPECT_EQ(outputOf({"breakaway"}), "breakaway 0\n");
  EXPECT_EQ(outputOf({"join-job", "breakaway"}), "breakaway 0\n");
  EXPECT_EQ(outputOf({"join-job-breakaway", "breakaway"}), "breakaway 1\n");
}

}  // namespace
