// Other processes: enumeration finds a running child, which opens with the rights the program
// asks for, reports its image path and command line, and ends with the exit code given to
// TerminateProcess; an ended process that is still held open reports its exit code and refuses
// termination; a process that has gone cannot be opened; drive types of roots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "conformance/environment.h"
#include "platform/child.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/constants.h"
#include "platform/processes.h"
#include "platform/self.h"

namespace {

using ::testing::Contains;

constexpr std::uint32_t queryAndTerminate =
    platform::processTerminate | platform::processQueryLimitedInformation;

// A test child that waits until it is terminated (or a minute has passed).
class Processes : public testing::Test {
 protected:
  void startSleeper(std::vector<std::string> commands = {}) {
    commands.insert(commands.end(), {"sleep", "60000"});
    platform::ChildOptions options;
    options.program = conformance::testChildPath();
    options.arguments = std::move(commands);
    arguments_ = options.arguments;
    auto started = platform::Child::start(std::move(options));
    ASSERT_TRUE(started.ok()) << started.error().text();
    child_.emplace(std::move(*started));
  }
  void TearDown() override {
    if (child_) {
      (void)child_->terminate(1);
      (void)child_->wait();
    }
  }

  std::optional<platform::Child> child_;
  std::vector<std::string> arguments_;
};

TEST_F(Processes, EnumerationListsTheChildAndThisProcess) {
  startSleeper();
  auto ids = platform::enumProcesses(4096);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  EXPECT_LT(ids->size(), 4096u);
  EXPECT_THAT(*ids, Contains(child_->processId()));
  EXPECT_THAT(*ids, Contains(platform::currentProcessId()));
}

TEST_F(Processes, EnumerationIntoATooSmallBufferFillsIt) {
  startSleeper();
  auto ids = platform::enumProcesses(1);
  ASSERT_TRUE(ids.ok()) << ids.error().text();
  EXPECT_EQ(ids->size(), 1u);
}

TEST_F(Processes, ImagePathIsTheFullPathOfTheProgram) {
  startSleeper();
  auto child = platform::openProcess(queryAndTerminate, child_->processId());
  ASSERT_TRUE(child.ok()) << child.error().text();
  auto image = platform::queryProcessImagePath(*child);
  ASSERT_TRUE(image.ok()) << image.error().text();
  EXPECT_EQ(*image, conformance::testChildPath());

  auto self = platform::openProcess(queryAndTerminate, platform::currentProcessId());
  ASSERT_TRUE(self.ok()) << self.error().text();
  auto ownImage = platform::queryProcessImagePath(*self);
  ASSERT_TRUE(ownImage.ok()) << ownImage.error().text();
  auto ownPath = platform::ownExecutablePath();
  ASSERT_TRUE(ownPath.ok()) << ownPath.error().text();
  EXPECT_EQ(*ownImage, *ownPath);
}

// Without an open: the image paths by id are those the handles show, and an id whose process has
// gone gives none.
TEST_F(Processes, ImagePathByIdIsTheOneTheHandleShows) {
  startSleeper();
  auto names = platform::ProcessImageNames::take();
  if (const auto reason = conformance::missing(conformance::Facility::processIdImageNames);
      !reason.empty()) {
    // Where the class is missing it must fail, never hand back something else.
    EXPECT_FALSE(names.ok());
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(names.ok()) << names.error().text();
  auto image = names->imagePath(child_->processId());
  ASSERT_TRUE(image.ok()) << image.error().text();
  EXPECT_EQ(*image, conformance::testChildPath());
  auto ownImage = names->imagePath(platform::currentProcessId());
  ASSERT_TRUE(ownImage.ok()) << ownImage.error().text();
  auto ownPath = platform::ownExecutablePath();
  ASSERT_TRUE(ownPath.ok()) << ownPath.error().text();
  EXPECT_EQ(*ownImage, *ownPath);

  const auto id = child_->processId();
  ASSERT_TRUE(child_->terminate(7).ok());
  ASSERT_TRUE(child_->wait().ok());
  child_.reset();
  auto gone = names->imagePath(id);
  EXPECT_FALSE(gone.ok()) << *gone;
}

TEST_F(Processes, CommandLineIsReadFromTheProcess) {
  startSleeper({"out", "Grüße \"aus\" dem Test\\"});
  auto child = platform::openProcess(queryAndTerminate, child_->processId());
  ASSERT_TRUE(child.ok()) << child.error().text();
  auto line = platform::queryProcessCommandLine(*child);
  if (const auto reason = conformance::missing(conformance::Facility::processCommandLine);
      !reason.empty()) {
    // Where the query is missing it must fail, never hand back something else.
    EXPECT_FALSE(line.ok()) << *line;
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(line.ok()) << line.error().text();
  auto split = platform::splitCommandLine(*line);
  ASSERT_TRUE(split.ok()) << split.error().text();
  std::vector<std::string> expected = {conformance::testChildPath()};
  expected.insert(expected.end(), arguments_.begin(), arguments_.end());
  EXPECT_EQ(*split, expected);
}

TEST_F(Processes, TerminatedChildEndsWithTheGivenExitCode) {
  startSleeper();
  {
    auto child = platform::openProcess(queryAndTerminate, child_->processId());
    ASSERT_TRUE(child.ok()) << child.error().text();
    auto terminated = platform::terminateProcess(*child, 7);
    ASSERT_TRUE(terminated.ok()) << terminated.text();
  }
  auto exit = child_->wait();
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  EXPECT_EQ(*exit, 7u);
  child_.reset();
}

// A process that ended between its examination and its termination: the handle still works for
// queries, the termination is refused, and the exit code tells that it has ended.
TEST_F(Processes, EndedProcessStaysOpenableWhileAHandleToItIsOpen) {
  startSleeper();
  auto held = platform::openProcess(queryAndTerminate, child_->processId());
  ASSERT_TRUE(held.ok()) << held.error().text();
  auto running = platform::processExitCode(*held);
  ASSERT_TRUE(running.ok()) << running.error().text();
  EXPECT_EQ(*running, platform::stillActive);

  const auto id = child_->processId();
  ASSERT_TRUE(child_->terminate(7).ok());
  auto exit = child_->wait();
  ASSERT_TRUE(exit.ok()) << exit.error().text();
  child_.reset();

  // Only this test's handle keeps the process object, and with it the id, alive.
  auto again = platform::openProcess(queryAndTerminate, id);
  ASSERT_TRUE(again.ok()) << again.error().text();
  const auto reason = conformance::missing(conformance::Facility::endedProcessRefusesTermination);
  for (const auto* process : {&*held, &*again}) {
    auto ended = platform::processExitCode(*process);
    ASSERT_TRUE(ended.ok()) << ended.error().text();
    EXPECT_EQ(*ended, 7u);
    auto refused = platform::terminateProcess(*process, 0);
    if (reason.empty()) {
      ASSERT_TRUE(refused.failed()) << "an ended process cannot be terminated";
      EXPECT_EQ(refused.ownWindowsCode(), platform::errorAccessDenied) << refused.text();
    }
    auto unchanged = platform::processExitCode(*process);
    ASSERT_TRUE(unchanged.ok()) << unchanged.error().text();
    EXPECT_EQ(*unchanged, 7u) << "the exit code stays the one the process ended with";
  }
  if (!reason.empty()) GTEST_SKIP() << reason;
}

TEST_F(Processes, ProcessThatHasEndedCannotBeOpened) {
  std::uint32_t id = 0;
  {
    platform::ChildOptions options;
    options.program = conformance::testChildPath();
    options.arguments = {"exit", "0"};
    auto ended = platform::Child::start(std::move(options));
    ASSERT_TRUE(ended.ok()) << ended.error().text();
    id = ended->processId();
    auto exit = ended->wait();
    ASSERT_TRUE(exit.ok()) << exit.error().text();
  }
  // With its last handle closed the process object is gone and its id names nothing; Wine takes
  // the process down in the background, so its id may still open for a moment.
  auto process = platform::openProcess(queryAndTerminate, id);
  for (int attempt = 0; attempt < 250 && process.ok(); ++attempt) {
    process->reset();
    platform::sleepFor(std::chrono::milliseconds(20));
    process = platform::openProcess(queryAndTerminate, id);
  }
  ASSERT_FALSE(process.ok());
  EXPECT_EQ(process.error().ownWindowsCode(), platform::errorInvalidParameter)
      << process.error().text();
}

TEST(DriveType, OfRoots) {
  EXPECT_EQ(platform::driveType("C:\\"), platform::driveFixed);
  const auto unused = conformance::unusedDriveRoot();
  ASSERT_FALSE(unused.empty());
  EXPECT_EQ(platform::driveType(unused), platform::driveNoRootDir) << unused;
}

}  // namespace
