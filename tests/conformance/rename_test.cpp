// Renaming through the handle that was examined: a file opened below its folder moves to a single
// name beneath another folder handle and keeps its identity, an existing name is never replaced,
// a file held without delete sharing cannot even be opened for it, the image of a running program
// can be moved but not deleted, a link is opened as itself, and a path that cannot be converted
// never reaches the system's restart deletion.

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "conformance/environment.h"
#include "conformance/removal_environment.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/rename.h"
#include "platform/restart_deletion.h"
#include "program/tree_removal_windows.h"
#include "support/folder_walk.h"

namespace {

using platform::FolderHandle;

class Rename : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = conformance::scratchFolder();
    ASSERT_FALSE(scratch_.empty()) << "no scratch folder";
    ASSERT_TRUE(conformance::writeFile(at("Install\\app.bin"), "app"));
    ASSERT_TRUE(conformance::writeFile(at("canary.txt"), "keep"));
    auto root = support::walkTo(scratch_);
    ASSERT_TRUE(root.ok()) << root.error().text();
    root_ = std::move(*root);
    auto install = platform::openChild(root_, "Install");
    ASSERT_TRUE(install.ok()) << install.error().text();
    auto folder = platform::asFolder(std::move(*install));
    ASSERT_TRUE(folder.has_value());
    install_ = std::move(*folder);
  }
  void TearDown() override {
    install_.reset();
    root_.reset();
    EXPECT_TRUE(conformance::removeTree(scratch_));
  }

  std::string at(std::string_view name) const { return scratch_ + "\\" + std::string(name); }

  std::string scratch_;
  FolderHandle root_;
  FolderHandle install_;
};

TEST_F(Rename, TheExaminedFileMovesBeneathTheRootAndKeepsItsIdentity) {
  const auto before = platform::examine(root_, "Install\\app.bin");
  ASSERT_TRUE(before.ok()) << before.error().text();
  auto opened = platform::openForRename(install_, "app.bin");
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_TRUE(opened->information.isRegular());
  EXPECT_TRUE(platform::sameFile(opened->information, *before));

  const auto error = platform::renameOpened(opened->handle, root_, "moved.pending");

  EXPECT_FALSE(error.failed()) << error.text();
  const auto after = platform::examine(root_, "moved.pending");
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_TRUE(platform::sameFile(*after, *before));
  EXPECT_TRUE(base::isFileNotFound(platform::examine(root_, "Install\\app.bin").error()));
  // Deleted through the same handle, wherever it now is.
  const auto removed = program::deleteEntry(*opened);
  EXPECT_FALSE(removed.failed()) << removed.text();
  opened->handle.reset();
  EXPECT_TRUE(base::isFileNotFound(platform::examine(root_, "moved.pending").error()));
}

TEST_F(Rename, AnExistingNameIsNeverReplaced) {
  auto opened = platform::openForRename(install_, "app.bin");
  ASSERT_TRUE(opened.ok()) << opened.error().text();

  const auto error = platform::renameOpened(opened->handle, root_, "canary.txt");

  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorAlreadyExists)) << error.text();
  EXPECT_TRUE(platform::examine(root_, "Install\\app.bin").ok());
  auto canary = platform::openForReading(root_, "canary.txt");
  ASSERT_TRUE(canary.ok());
  EXPECT_EQ(platform::readAtMost(*canary, 64).bytes, "keep");
}

TEST_F(Rename, AFileHeldWithoutDeleteSharingCannotBeOpenedForIt) {
  conformance::HeldOpen hold(at("Install\\app.bin"), false);
  ASSERT_TRUE(hold.held());

  const auto opened = platform::openForRename(install_, "app.bin");

  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(base::hasWindowsCode(opened.error(), platform::errorSharingViolation))
      << opened.error().text();
  hold.release();
  EXPECT_TRUE(platform::openForRename(install_, "app.bin").ok());
}

TEST_F(Rename, TheImageOfARunningProgramMovesButStays) {
  ASSERT_TRUE(conformance::copyTestChild(at("Install\\running.exe")));
  platform::ChildOptions options;
  options.program = at("Install\\running.exe");
  options.arguments = {"sleep", "60000"};
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  {
    auto opened = platform::openForRename(install_, "running.exe");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    const auto moved = platform::renameOpened(opened->handle, root_, "running.pending");
    EXPECT_FALSE(moved.failed()) << moved.text();
    const auto refused = program::deleteEntry(*opened);
    EXPECT_TRUE(base::hasWindowsCode(refused, platform::errorAccessDenied)) << refused.text();
  }
  EXPECT_TRUE(platform::examine(root_, "running.pending").ok());
  EXPECT_FALSE(child->terminate(1).failed());
  (void)child->wait();
  auto later = platform::openForRemoval(root_, "running.pending");
  ASSERT_TRUE(later.ok()) << later.error().text();
  const auto removed = program::deleteEntry(*later);
  EXPECT_FALSE(removed.failed()) << removed.text();
}

TEST_F(Rename, ALinkIsOpenedAsItself) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::createSymbolicLink(at("Install\\link.bin"), at("canary.txt"), false));

  auto opened = platform::openForRename(install_, "link.bin");

  ASSERT_TRUE(opened.ok()) << opened.error().text();
  EXPECT_FALSE(opened->information.isRegular());
  EXPECT_NE(opened->information.mode & platform::modeSymlink, 0u);
}

TEST(RestartDeletion, APathWithANulFailsBeforeTheCall) {
  const auto error = platform::deleteAtRestart(std::string("C:\\x\0y", 6));
  EXPECT_TRUE(error.failed());
  EXPECT_FALSE(base::findWindowsCode(error).has_value()) << error.text();
  const auto pending = platform::deletionAtRestartPending(std::string("C:\\x\0y", 6));
  ASSERT_FALSE(pending.ok());
  EXPECT_FALSE(base::findWindowsCode(pending.error()).has_value()) << pending.error().text();
}

// Only reading: a registration would outlive the test in the machine's list (the Wine check of
// the deletion at restart registers one on a prefix of its own and reads it back).
TEST(RestartDeletion, APathNeverRegisteredIsNotInTheList) {
  const std::string scratch = conformance::scratchFolder();
  ASSERT_FALSE(scratch.empty());
  const auto pending = platform::deletionAtRestartPending(scratch + "\\nie-registriert.bin");
  ASSERT_TRUE(pending.ok()) << pending.error().text();
  EXPECT_FALSE(*pending);
  EXPECT_TRUE(conformance::removeTree(scratch));
}

}  // namespace
