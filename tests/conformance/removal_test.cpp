// Deletion through folder handles: a file, an empty folder and a link go as themselves, a folder
// with entries is refused, a tree goes with everything in it without ever entering a link, an
// entry already gone counts as deleted, and an entry held open without delete sharing stops the
// deletion with its Windows code. Canaries outside each target must survive byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/error.h"
#include "conformance/environment.h"
#include "conformance/removal_environment.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "support/folder_walk.h"

namespace {

using platform::FolderHandle;

using support::walkTo;

// Relative name → bytes of the files a test planted; folders end in "\".
using Layout = std::map<std::string, std::string>;

class Removal : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = conformance::scratchFolder();
    ASSERT_FALSE(scratch_.empty()) << "no scratch folder";
    plant({{"canary\\keep.txt", "keep me"}, {"canary\\deep\\keep.bin", std::string("\0\xff", 2)}});
    auto folder = walkTo(scratch_);
    ASSERT_TRUE(folder.ok()) << folder.error().text();
    folder_ = std::move(*folder);
  }
  void TearDown() override {
    expectCanaryIntact();
    folder_.reset();
    EXPECT_TRUE(conformance::removeTree(scratch_));
  }

  std::string at(std::string_view name) const { return scratch_ + "\\" + std::string(name); }

  void plant(const Layout& layout) {
    for (const auto& [name, bytes] : layout) {
      if (name.ends_with('\\')) {
        ASSERT_TRUE(conformance::createFolder(at(name.substr(0, name.size() - 1)))) << name;
      } else {
        ASSERT_TRUE(conformance::writeFile(at(name), bytes)) << name;
      }
    }
  }

  // The entry's bytes read through the platform, or why not.
  std::string bytesOf(std::string_view name) {
    auto file = platform::openForReading(folder_, name);
    if (!file) return "<" + file.error().text() + ">";
    auto read = platform::readAtMost(*file, 1024);
    return read.error ? "<" + read.error.text() + ">" : read.bytes;
  }

  bool exists(std::string_view name) { return platform::examine(folder_, name).ok(); }

  void expectGone(std::string_view name) {
    auto information = platform::examine(folder_, name);
    ASSERT_FALSE(information.ok()) << name << " is still there";
    EXPECT_TRUE(base::isFileNotFound(information.error())) << information.error().text();
  }

  void expectCanaryIntact() {
    EXPECT_EQ(bytesOf("canary\\keep.txt"), "keep me");
    EXPECT_EQ(bytesOf("canary\\deep\\keep.bin"), std::string("\0\xff", 2));
  }

  std::string scratch_;
  FolderHandle folder_;
};

TEST_F(Removal, RemoveChildDeletesAFileAndAnEmptyFolder) {
  plant({{"file.txt", "bytes"}, {"Empty\\", ""}, {"sibling.txt", "stays"}});
  for (const char* name : {"file.txt", "Empty"}) {
    SCOPED_TRACE(name);
    const auto error = platform::removeChild(folder_, name);
    EXPECT_FALSE(error) << error.text();
    expectGone(name);
  }
  EXPECT_EQ(bytesOf("sibling.txt"), "stays");
}

TEST_F(Removal, RemoveChildRefusesAFolderWithEntries) {
  plant({{"Full\\inner.txt", "inner"}});
  const auto error = platform::removeChild(folder_, "Full");
  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorDirNotEmpty)) << error.text();
  EXPECT_EQ(bytesOf("Full\\inner.txt"), "inner");
}

TEST_F(Removal, AnEntryAlreadyGoneIsNotFoundForOneEntryAndDeletedForATree) {
  const auto single = platform::removeChild(folder_, "missing.txt");
  EXPECT_TRUE(base::hasWindowsCode(single, platform::errorFileNotFound)) << single.text();
  const auto tree = platform::removeTree(folder_, "missing");
  EXPECT_FALSE(tree) << tree.text();
}

TEST_F(Removal, RemoveTreeDeletesEveryLevelAndNothingBeside) {
  Layout tree;
  std::string folder = "Tree";
  for (int depth = 1; depth <= 5; ++depth) {
    tree[folder + "\\file" + std::to_string(depth) + ".txt"] = "level " + std::to_string(depth);
    tree[folder + "\\other.bin"] = std::string(300, static_cast<char>(depth));
    tree[folder + "\\Empty" + std::to_string(depth) + "\\"] = "";
    folder += "\\Level" + std::to_string(depth);
  }
  plant(tree);
  plant({{"Tree-sibling.txt", "beside"}});
  const auto error = platform::removeTree(folder_, "Tree");
  EXPECT_FALSE(error) << error.text();
  expectGone("Tree");
  EXPECT_EQ(bytesOf("Tree-sibling.txt"), "beside");
}

TEST_F(Removal, RemoveTreeOfAFileDeletesTheFile) {
  plant({{"plain.txt", "x"}});
  const auto error = platform::removeTree(folder_, "plain.txt");
  EXPECT_FALSE(error) << error.text();
  expectGone("plain.txt");
}

TEST_F(Removal, LinksInsideATreeGoAsLinksAndTheirTargetsStay) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  plant({{"Tree\\a.txt", "a"}, {"Tree\\Inner\\b.txt", "b"}});
  ASSERT_TRUE(conformance::createJunction(at("Tree\\Inner\\junction"), at("canary")));
  ASSERT_TRUE(conformance::createSymbolicLink(at("Tree\\folder-link"), at("canary"), true));
  ASSERT_TRUE(
      conformance::createSymbolicLink(at("Tree\\file-link"), at("canary\\keep.txt"), false));
  const auto error = platform::removeTree(folder_, "Tree");
  EXPECT_FALSE(error) << error.text();
  expectGone("Tree");
  // TearDown checks the canary the links pointed at.
}

TEST_F(Removal, AJunctionGoesAsItselfWhetherAskedForAsEntryOrTree) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::createJunction(at("as-entry"), at("canary")));
  ASSERT_TRUE(conformance::createJunction(at("as-tree"), at("canary")));
  const auto entry = platform::removeChild(folder_, "as-entry");
  EXPECT_FALSE(entry) << entry.text();
  const auto tree = platform::removeTree(folder_, "as-tree");
  EXPECT_FALSE(tree) << tree.text();
  expectGone("as-entry");
  expectGone("as-tree");
}

TEST_F(Removal, AFileHeldWithoutDeleteSharingIsRefusedWithASharingViolation) {
  plant({{"held.txt", "held"}});
  conformance::HeldOpen hold(at("held.txt"), false);
  ASSERT_TRUE(hold.held());
  const auto error = platform::removeChild(folder_, "held.txt");
  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorSharingViolation)) << error.text();
  hold.release();
  EXPECT_EQ(bytesOf("held.txt"), "held");
}

TEST_F(Removal, AFileHeldWithDeleteSharingIsGoneOnceReleased) {
  plant({{"shared.txt", "shared"}});
  conformance::HeldOpen hold(at("shared.txt"), true);
  ASSERT_TRUE(hold.held());
  const auto error = platform::removeChild(folder_, "shared.txt");
  EXPECT_FALSE(error) << error.text();
  // With POSIX semantics the name goes at once, with the older ones when the last handle closes.
  hold.release();
  expectGone("shared.txt");
}

TEST_F(Removal, AnEntryThatCannotGoStopsTheTreeAndARepeatFinishesIt) {
  plant({{"Tree\\a.txt", "a"},
         {"Tree\\Sub\\b.txt", "b"},
         {"Tree\\Held\\h.txt", "h"},
         {"Tree\\z.txt", "z"}});
  conformance::HeldOpen hold(at("Tree\\Held\\h.txt"), false);
  ASSERT_TRUE(hold.held());
  const auto stopped = platform::removeTree(folder_, "Tree");
  EXPECT_TRUE(base::hasWindowsCode(stopped, platform::errorSharingViolation)) << stopped.text();
  EXPECT_EQ(bytesOf("Tree\\Held\\h.txt"), "h");
  EXPECT_TRUE(exists("Tree\\Held"));
  hold.release();
  const auto repeated = platform::removeTree(folder_, "Tree");
  EXPECT_FALSE(repeated) << repeated.text();
  expectGone("Tree");
}

TEST_F(Removal, TheFileOfARunningProgramIsRefusedUntilItEnds) {
  plant({{"Program\\readme.txt", "r"}});
  ASSERT_TRUE(conformance::copyTestChild(at("Program\\running.exe")));
  platform::ChildOptions options;
  options.program = at("Program\\running.exe");
  options.arguments = {"sleep", "60000"};
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  {
    // Closed before the folder goes: without POSIX semantics a folder still open stays until then.
    auto program = walkTo(at("Program"));
    ASSERT_TRUE(program.ok()) << program.error().text();
    const auto single = platform::removeChild(*program, "running.exe");
    EXPECT_TRUE(base::hasWindowsCode(single, platform::errorAccessDenied)) << single.text();
  }
  const auto tree = platform::removeTree(folder_, "Program");
  EXPECT_TRUE(base::hasWindowsCode(tree, platform::errorAccessDenied)) << tree.text();
  EXPECT_TRUE(exists("Program\\running.exe"));
  EXPECT_FALSE(child->terminate(1));
  (void)child->wait();
  const auto after = platform::removeTree(folder_, "Program");
  EXPECT_FALSE(after) << after.text();
  expectGone("Program");
}

// With POSIX semantics the held folder's name goes at once; with the older ones it stays until its
// last handle closes, and the walk must then end rather than delete it again and again.
TEST_F(Removal, AFolderHeldWithDeleteSharingInsideATreeEndsTheWalk) {
  plant({{"Tree\\Held\\x.txt", "x"}, {"Tree\\Later\\y.txt", "y"}});
  conformance::HeldOpen hold(at("Tree\\Held"), true);
  ASSERT_TRUE(hold.held());
  const auto first = platform::removeTree(folder_, "Tree");
  if (first) {
    EXPECT_TRUE(base::hasWindowsCode(first, platform::errorAccessDenied)) << first.text();
  }
  hold.release();
  const auto repeated = platform::removeTree(folder_, "Tree");
  EXPECT_FALSE(repeated) << repeated.text();
  expectGone("Tree");
}

TEST_F(Removal, NamesOfMoreThanOneElementAreRefused) {
  plant({{"Sub\\x.txt", "x"}});
  for (const char* name : {"Sub\\x.txt", "..", ".", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(base::hasWindowsCode(platform::removeChild(folder_, name), 123));
    EXPECT_TRUE(base::hasWindowsCode(platform::removeTree(folder_, name), 123));
  }
  EXPECT_EQ(bytesOf("Sub\\x.txt"), "x");
}

}  // namespace
