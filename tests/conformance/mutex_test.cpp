// Named mutexes: a second create of a name that is open reports it; the name lives as long as
// some handle to it, in this process or another.

#include <gtest/gtest.h>

#include <string>

#include "conformance/environment.h"
#include "platform/child.h"
#include "platform/mutex.h"
#include "platform/self.h"
#include "support/recording_writer.h"

namespace {

std::string uniqueName(const std::string& purpose) {
  return "Global\\OstrelConformance." + purpose + "." +
         std::to_string(platform::currentProcessId());
}

TEST(Mutex, SecondCreateReportsAlreadyExistsUntilTheLastHandleCloses) {
  const auto name = uniqueName("same-process");
  auto first = platform::createMutex(name);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_FALSE(first->alreadyExists);
  EXPECT_TRUE(first->handle);
  {
    auto second = platform::createMutex(name);
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_TRUE(second->alreadyExists);
    EXPECT_TRUE(second->handle);
  }
  first->handle.reset();
  auto again = platform::createMutex(name);
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_FALSE(again->alreadyExists);
}

TEST(Mutex, NameHeldByAnotherProcessExistsUntilThatProcessEnds) {
  const auto name = uniqueName("other-process");
  support::RecordingWriter output;
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = {"mutex", name, "60000"};
  options.output = &output;
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  ASSERT_TRUE(output.waitFor("\n", std::chrono::seconds(30)));
  EXPECT_EQ(output.text(), "mutex created\n");
  {
    auto held = platform::createMutex(name);
    ASSERT_TRUE(held.ok()) << held.error().text();
    EXPECT_TRUE(held->alreadyExists);
  }
  ASSERT_TRUE(child->terminate(1).ok());
  ASSERT_TRUE(child->wait().ok());
  auto released = platform::createMutex(name);
  ASSERT_TRUE(released.ok()) << released.error().text();
  EXPECT_FALSE(released->alreadyExists);
}

TEST(Mutex, OtherProcessSeesANameHeldHere) {
  const auto name = uniqueName("held-here");
  auto held = platform::createMutex(name);
  ASSERT_TRUE(held.ok()) << held.error().text();
  support::RecordingWriter output;
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = {"mutex", name, "0"};
  options.output = &output;
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  ASSERT_TRUE(child->wait().ok());
  EXPECT_EQ(output.text(), "mutex exists\n");
}

TEST(Mutex, NameWithANulCharacterFailsBeforeTheCall) {
  EXPECT_FALSE(platform::createMutex(std::string("Global\\Ostrel\0Test", 18)).ok());
}

}  // namespace
