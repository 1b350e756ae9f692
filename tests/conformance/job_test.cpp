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

}  // namespace
