// Deletion through the handle that was examined: a file, an empty folder and a link go as
// themselves, a folder with entries is refused, a tree goes with everything in it without ever
// entering a link, an entry already gone counts as deleted, a read-only entry goes on every
// Windows version, and an entry held open without delete sharing stays with its Windows code while
// everything beside it goes. Every case runs on each deletion model the backend offers (the
// simulated machine models the Windows versions, Windows itself has its own). Canaries outside each
// target must survive byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "base/error.h"
#include "conformance/environment.h"
#include "conformance/removal_environment.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "program/tree_removal_windows.h"
#include "support/walked.h"

namespace {

// Relative name → bytes of the files a test planted; folders end in "\".
using Layout = std::map<std::string, std::string>;

class Removal : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(conformance::useDeletionModel(GetParam())) << GetParam();
    scratch_ = conformance::scratchFolder();
    ASSERT_FALSE(scratch_.empty()) << "no scratch folder";
    plant({{"canary\\keep.txt", "keep me"}, {"canary\\deep\\keep.bin", std::string("\0\xff", 2)}});
    auto held = folder_.open(scratch_);
    ASSERT_FALSE(held.failed()) << held.text();
  }
  void TearDown() override {
    expectCanaryIntact();
    folder_.close();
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

  // The bytes of the entry at `relative`, read through the platform, or why not.
  std::string bytesOf(std::string_view relative) {
    auto file = support::openForReadingAt(at(relative));
    if (!file) return "<" + file.error().text() + ">";
    auto read = platform::readAtMost(*file, 1024);
    return read.error.failed() ? "<" + read.error.text() + ">" : read.bytes;
  }

  bool exists(std::string_view relative) { return support::examineAt(at(relative)).ok(); }

  // One entry, deleted through the handle it was opened and examined on.
  base::Error removeChild(std::string_view name) {
    auto opened = platform::openForRemoval(*folder_, name);
    if (!opened) return opened.error();
    return program::deleteEntry(*opened);
  }

  base::Error removeTree(std::string_view name) {
    auto opened = platform::openForRemoval(*folder_, name);
    if (!opened) return base::isFileNotFound(opened.error()) ? base::Error() : opened.error();
    return program::removeOpened(std::move(*opened), at(name));
  }

  void expectGone(std::string_view relative) {
    auto information = support::examineAt(at(relative));
    ASSERT_FALSE(information.ok()) << relative << " is still there";
    EXPECT_TRUE(base::isFileNotFound(information.error())) << information.error().text();
  }

  void expectCanaryIntact() {
    EXPECT_EQ(bytesOf("canary\\keep.txt"), "keep me");
    EXPECT_EQ(bytesOf("canary\\deep\\keep.bin"), std::string("\0\xff", 2));
  }

  std::string scratch_;
  support::HeldFolder folder_;
};

TEST_P(Removal, RemoveChildDeletesAFileAndAnEmptyFolder) {
  plant({{"file.txt", "bytes"}, {"Empty\\", ""}, {"sibling.txt", "stays"}});
  for (const char* name : {"file.txt", "Empty"}) {
    SCOPED_TRACE(name);
    const auto error = removeChild(name);
    EXPECT_FALSE(error.failed()) << error.text();
    expectGone(name);
  }
  EXPECT_EQ(bytesOf("sibling.txt"), "stays");
}

TEST_P(Removal, RemoveChildRefusesAFolderWithEntries) {
  plant({{"Full\\inner.txt", "inner"}});
  const auto error = removeChild("Full");
  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorDirNotEmpty)) << error.text();
  EXPECT_EQ(bytesOf("Full\\inner.txt"), "inner");
}

TEST_P(Removal, AnEntryAlreadyGoneIsNotFoundForOneEntryAndDeletedForATree) {
  const auto single = removeChild("missing.txt");
  EXPECT_TRUE(base::hasWindowsCode(single, platform::errorFileNotFound)) << single.text();
  const auto tree = removeTree("missing");
  EXPECT_FALSE(tree.failed()) << tree.text();
}

TEST_P(Removal, RemoveTreeDeletesEveryLevelAndNothingBeside) {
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
  const auto error = removeTree("Tree");
  EXPECT_FALSE(error.failed()) << error.text();
  expectGone("Tree");
  EXPECT_EQ(bytesOf("Tree-sibling.txt"), "beside");
}

TEST_P(Removal, RemoveTreeOfAFileDeletesTheFile) {
  plant({{"plain.txt", "x"}});
  const auto error = removeTree("plain.txt");
  EXPECT_FALSE(error.failed()) << error.text();
  expectGone("plain.txt");
}

TEST_P(Removal, LinksInsideATreeGoAsLinksAndTheirTargetsStay) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  plant({{"Tree\\a.txt", "a"}, {"Tree\\Inner\\b.txt", "b"}});
  ASSERT_TRUE(conformance::createJunction(at("Tree\\Inner\\junction"), at("canary")));
  ASSERT_TRUE(conformance::createSymbolicLink(at("Tree\\folder-link"), at("canary"), true));
  ASSERT_TRUE(
      conformance::createSymbolicLink(at("Tree\\file-link"), at("canary\\keep.txt"), false));
  const auto error = removeTree("Tree");
  EXPECT_FALSE(error.failed()) << error.text();
  expectGone("Tree");
  // TearDown checks the canary the links pointed at.
}

TEST_P(Removal, AJunctionGoesAsItselfWhetherAskedForAsEntryOrTree) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::createJunction(at("as-entry"), at("canary")));
  ASSERT_TRUE(conformance::createJunction(at("as-tree"), at("canary")));
  const auto entry = removeChild("as-entry");
  EXPECT_FALSE(entry.failed()) << entry.text();
  const auto tree = removeTree("as-tree");
  EXPECT_FALSE(tree.failed()) << tree.text();
  expectGone("as-entry");
  expectGone("as-tree");
}

TEST_P(Removal, AFileHeldWithoutDeleteSharingIsRefusedWithASharingViolation) {
  plant({{"held.txt", "held"}});
  conformance::HeldOpen hold(at("held.txt"), false);
  ASSERT_TRUE(hold.held());
  const auto error = removeChild("held.txt");
  EXPECT_TRUE(base::hasWindowsCode(error, platform::errorSharingViolation)) << error.text();
  hold.release();
  EXPECT_EQ(bytesOf("held.txt"), "held");
}

TEST_P(Removal, AFileHeldWithDeleteSharingIsGoneOnceReleased) {
  plant({{"shared.txt", "shared"}});
  conformance::HeldOpen hold(at("shared.txt"), true);
  ASSERT_TRUE(hold.held());
  const auto error = removeChild("shared.txt");
  EXPECT_FALSE(error.failed()) << error.text();
  // With POSIX semantics the name goes at once, with the older ones when the last handle closes.
  hold.release();
  expectGone("shared.txt");
}

TEST_P(Removal, AnEntryThatCannotGoKeepsItsFoldersAndEverythingElseGoes) {
  plant({{"Tree\\a.txt", "a"},
         {"Tree\\Held\\h.txt", "h"},
         {"Tree\\Held\\other.txt", "o"},
         {"Tree\\Sub\\b.txt", "b"},
         {"Tree\\z.txt", "z"}});
  conformance::HeldOpen hold(at("Tree\\Held\\h.txt"), false);
  ASSERT_TRUE(hold.held());
  const auto stopped = removeTree("Tree");
  EXPECT_TRUE(base::hasWindowsCode(stopped, platform::errorSharingViolation)) << stopped.text();
  EXPECT_THAT(stopped.text(), testing::HasSubstr(at("Tree\\Held\\h.txt")));
  EXPECT_EQ(bytesOf("Tree\\Held\\h.txt"), "h");
  for (const char* gone : {"Tree\\a.txt", "Tree\\Held\\other.txt", "Tree\\Sub", "Tree\\z.txt"}) {
    SCOPED_TRACE(gone);
    expectGone(gone);
  }
  hold.release();
  const auto repeated = removeTree("Tree");
  EXPECT_FALSE(repeated.failed()) << repeated.text();
  expectGone("Tree");
}

TEST_P(Removal, ReadOnlyEntriesGoAndARefusedOneKeepsItsMark) {
  plant(
      {{"readonly.txt", "r"}, {"Tree\\Inner\\readonly.txt", "r"}, {"Tree\\Inner\\plain.txt", "p"}});
  ASSERT_TRUE(conformance::makeReadOnly(at("readonly.txt")));
  ASSERT_TRUE(conformance::makeReadOnly(at("Tree\\Inner\\readonly.txt")));
  const auto single = removeChild("readonly.txt");
  EXPECT_FALSE(single.failed()) << single.text();
  expectGone("readonly.txt");
  const auto tree = removeTree("Tree");
  EXPECT_FALSE(tree.failed()) << tree.text();
  expectGone("Tree");

  // A running program refuses its deletion for another reason: the mark taken away for the retry
  // is put back.
  ASSERT_TRUE(conformance::copyTestChild(at("running.exe")));
  ASSERT_TRUE(conformance::makeReadOnly(at("running.exe")));
  platform::ChildOptions options;
  options.program = at("running.exe");
  options.arguments = {"sleep", "60000"};
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  const auto refused = removeChild("running.exe");
  EXPECT_TRUE(base::hasWindowsCode(refused, platform::errorAccessDenied)) << refused.text();
  auto information = platform::examine(*folder_, "running.exe");
  ASSERT_TRUE(information.ok()) << information.error().text();
  EXPECT_NE(information->attributes & platform::fileAttributeReadonly, 0u);
  EXPECT_FALSE(child->terminate(1).failed());
  (void)child->wait();
  const auto after = removeChild("running.exe");
  EXPECT_FALSE(after.failed()) << after.text();
}

TEST_P(Removal, TheFileOfARunningProgramIsRefusedUntilItEnds) {
  plant({{"Program\\readme.txt", "r"}});
  ASSERT_TRUE(conformance::copyTestChild(at("Program\\running.exe")));
  platform::ChildOptions options;
  options.program = at("Program\\running.exe");
  options.arguments = {"sleep", "60000"};
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  {
    // Closed before the folder goes: without POSIX semantics a folder still open stays until then.
    support::HeldFolder program;
    auto held = program.open(at("Program"));
    ASSERT_FALSE(held.failed()) << held.text();
    auto opened = platform::openForRemoval(*program, "running.exe");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    const auto single = program::deleteEntry(*opened);
    EXPECT_TRUE(base::hasWindowsCode(single, platform::errorAccessDenied)) << single.text();
  }
  const auto tree = removeTree("Program");
  EXPECT_TRUE(base::hasWindowsCode(tree, platform::errorAccessDenied)) << tree.text();
  EXPECT_TRUE(exists("Program\\running.exe"));
  EXPECT_FALSE(child->terminate(1).failed());
  (void)child->wait();
  const auto after = removeTree("Program");
  EXPECT_FALSE(after.failed()) << after.text();
  expectGone("Program");
}

// With POSIX semantics the held folder's name goes at once; with the older ones it lingers until
// its last handle closes, so the tree above it stays for this pass, and the rest of it goes.
TEST_P(Removal, AFolderHeldWithDeleteSharingInsideATreeLeavesAtMostItsParent) {
  plant({{"Tree\\Held\\x.txt", "x"}, {"Tree\\Later\\y.txt", "y"}});
  conformance::HeldOpen hold(at("Tree\\Held"), true);
  ASSERT_TRUE(hold.held());
  const auto first = removeTree("Tree");
  if (first.failed()) {
    EXPECT_TRUE(base::hasWindowsCode(first, platform::errorDirNotEmpty)) << first.text();
  }
  expectGone("Tree\\Later");
  hold.release();
  const auto repeated = removeTree("Tree");
  EXPECT_FALSE(repeated.failed()) << repeated.text();
  expectGone("Tree");
}

// A name is kept as UTF-16 units, valid text or not; its UTF-8 form holds U+FFFD where an
// unpaired surrogate stands and opens nothing. The walk reopens what it listed by the name stored.
TEST_P(Removal, ATreeWithNamesThatDoNotConvertGoesWhole) {
  if (auto reason = conformance::missing(conformance::Facility::unconvertibleNames);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::writeFileNamed(at("Tree"), u"bad\xD800.txt", "surrogate"));
  ASSERT_TRUE(conformance::writeFileNamed(at("Tree"), u"Sub\xDC00\\inner.txt", "inner"));
  const auto error = removeTree("Tree");
  EXPECT_FALSE(error.failed()) << error.text();
  expectGone("Tree");
}

// Attributes belong to the file, not to one of its names: a read-only file with a further name
// outside the tree keeps its mark there whatever happens to the name inside. Where the system
// cannot delete it without clearing the mark, the name inside stays and is reported.
TEST_P(Removal, AReadOnlyFileWithANameOutsideTheTreeKeepsItsMark) {
  plant({{"outside.txt", "someone else's"}, {"Tree\\own.txt", "own"}});
  ASSERT_TRUE(conformance::makeReadOnly(at("outside.txt")));
  ASSERT_TRUE(conformance::createHardLink(at("Tree\\link.txt"), at("outside.txt")));
  {
    support::HeldFolder tree;
    auto held = tree.open(at("Tree"));
    ASSERT_FALSE(held.failed()) << held.text();
    for (const auto& [name, names] : {std::pair{"link.txt", 2u}, std::pair{"own.txt", 1u}}) {
      auto opened = platform::openForRemoval(*tree, name);
      ASSERT_TRUE(opened.ok()) << opened.error().text();
      auto links = platform::linkCountOpened(opened->handle);
      ASSERT_TRUE(links.ok()) << links.error().text();
      EXPECT_EQ(*links, names) << name;
    }
  }
  const auto error = removeTree("Tree");
  if (error.failed()) {
    EXPECT_THAT(error.text(), testing::StartsWith(at("Tree\\link.txt") + " kann nicht"));
    EXPECT_TRUE(base::hasWindowsCode(error, platform::errorAccessDenied)) << error.text();
    EXPECT_EQ(bytesOf("Tree\\link.txt"), "someone else's");
    expectGone("Tree\\own.txt");
  } else {
    expectGone("Tree");
  }
  EXPECT_EQ(bytesOf("outside.txt"), "someone else's");
  auto outside = platform::examine(*folder_, "outside.txt");
  ASSERT_TRUE(outside.ok()) << outside.error().text();
  EXPECT_NE(outside->attributes & platform::fileAttributeReadonly, 0u);
}

// A listing that reports a link where the open reaches a plain folder does not describe the entry
// opened: it is neither entered nor deleted, and it is reported.
TEST_P(Removal, AnEntryListedAsALinkButOpenedAsAFolderIsNeitherEnteredNorDeleted) {
  if (auto reason = conformance::missing(conformance::Facility::listedLinkOpenedAsFolder);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  plant({{"Tree\\a.txt", "a"}});
  ASSERT_TRUE(conformance::createLinkListedOpenedAsFolder(at("Tree\\link"), at("canary")));
  const auto error = removeTree("Tree");
  EXPECT_EQ(error.text(), at("Tree\\link") +
                              " kann nicht gelöscht werden: laut Auflistung ein Link, geöffnet "
                              "aber keiner");
  EXPECT_TRUE(exists("Tree\\link"));
  expectGone("Tree\\a.txt");
  expectCanaryIntact();
  // Before the canary goes with the scratch folder, which would leave a Unix link dangling.
  EXPECT_TRUE(conformance::removeTree(at("Tree\\link")));
}

TEST_P(Removal, NamesOfMoreThanOneElementAreRefused) {
  plant({{"Sub\\x.txt", "x"}});
  for (const char* name : {"Sub\\x.txt", "..", ".", ""}) {
    SCOPED_TRACE(name);
    auto opened = platform::openForRemoval(*folder_, name);
    ASSERT_FALSE(opened.ok());
    EXPECT_TRUE(base::hasWindowsCode(opened.error(), 123)) << opened.error().text();
  }
  EXPECT_EQ(bytesOf("Sub\\x.txt"), "x");
}

// A file whose content decides its deletion: one open reads it and deletes it, where a handle for
// deletion alone has no right to read; the open takes no name of more than one element and keeps
// out while another program holds the file without delete sharing. A link it opens as itself,
// which then goes as itself.
TEST_P(Removal, OneOpenReadsAFileAndDeletesItThroughTheSameHandle) {
  plant({{"claim.txt", "proof"}, {"held.txt", "held"}, {"Sub\\x.txt", "x"}});
  {
    auto deletionOnly = platform::openForRemoval(*folder_, "claim.txt");
    ASSERT_TRUE(deletionOnly.ok()) << deletionOnly.error().text();
    const auto refused = platform::readAtMost(deletionOnly->handle, 64);
    EXPECT_TRUE(base::hasWindowsCode(refused.error, platform::errorAccessDenied))
        << refused.error.text() << " read " << refused.bytes;
  }
  {
    auto opened = platform::openForReadingAndRemoval(*folder_, "claim.txt");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_TRUE(opened->information.isRegular());
    EXPECT_EQ(opened->information.size, 5u);
    EXPECT_TRUE(opened->information.identity.known);
    const auto read = platform::readAtMost(opened->handle, 64);
    EXPECT_FALSE(read.error.failed()) << read.error.text();
    EXPECT_EQ(read.bytes, "proof");
    const auto removal = program::deleteEntry(*opened);
    EXPECT_FALSE(removal.failed()) << removal.text();
  }
  expectGone("claim.txt");

  auto nested = platform::openForReadingAndRemoval(*folder_, "Sub\\x.txt");
  ASSERT_FALSE(nested.ok());
  EXPECT_TRUE(base::hasWindowsCode(nested.error(), 123)) << nested.error().text();
  conformance::HeldOpen hold(at("held.txt"), false);
  ASSERT_TRUE(hold.held());
  auto held = platform::openForReadingAndRemoval(*folder_, "held.txt");
  ASSERT_FALSE(held.ok());
  EXPECT_TRUE(base::hasWindowsCode(held.error(), platform::errorSharingViolation))
      << held.error().text();
  hold.release();
  EXPECT_EQ(bytesOf("held.txt"), "held");
}

TEST_P(Removal, OneOpenForReadingAndRemovalTakesALinkAsItself) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::createSymbolicLink(at("file-link"), at("canary\\keep.txt"), false));
  {
    auto link = platform::openForReadingAndRemoval(*folder_, "file-link");
    ASSERT_TRUE(link.ok()) << link.error().text();
    EXPECT_FALSE(link->information.isRegular());
    EXPECT_NE(link->information.mode & platform::modeSymlink, 0u);
    const auto removal = program::deleteEntry(*link);
    EXPECT_FALSE(removal.failed()) << removal.text();
  }
  expectGone("file-link");
  // TearDown checks the canary the link pointed at.
}

// The entry `name` as the listing of the scratch folder shows it.
std::optional<platform::DirectoryEntry> listedIn(const platform::FolderHandle& folder,
                                                 std::string_view name) {
  for (auto& entry : platform::listFolder(folder).entries) {
    if (entry.name == name) return std::move(entry);
  }
  return std::nullopt;
}

// The single open a listed file is deleted by: deleted on close, refused for a read-only file
// (STATUS_CANNOT_DELETE) and for a folder (STATUS_FILE_IS_A_DIRECTORY), both ERROR_ACCESS_DENIED
// to Windows' code and told apart by the refusal.
TEST_P(Removal, AListedFileOpenedAsANonDirectoryGoesOnCloseOrIsRefusedForWhatItIs) {
  plant({{"plain.txt", "x"}, {"locked.txt", "y"}, {"Folder\\inner.txt", "z"}});
  ASSERT_TRUE(conformance::makeReadOnly(at("locked.txt")));
  for (const bool deleteOnClose : {false, true}) {
    auto folder = listedIn(*folder_, "Folder");
    ASSERT_TRUE(folder.has_value());
    const auto refused = platform::openFileForDeletion(*folder_, *folder, deleteOnClose);
    EXPECT_FALSE(refused.handle);
    EXPECT_EQ(refused.refusal, platform::OpenRefusal::isDirectory);
    EXPECT_TRUE(base::hasWindowsCode(refused.error, platform::errorAccessDenied))
        << refused.error.text();
  }
  auto locked = listedIn(*folder_, "locked.txt");
  ASSERT_TRUE(locked.has_value());
  {
    const auto refused = platform::openFileForDeletion(*folder_, *locked, true);
    EXPECT_FALSE(refused.handle);
    EXPECT_EQ(refused.refusal, platform::OpenRefusal::cannotDelete);
    EXPECT_TRUE(base::hasWindowsCode(refused.error, platform::errorAccessDenied))
        << refused.error.text();
  }
  EXPECT_EQ(bytesOf("locked.txt"), "y");
  EXPECT_EQ(bytesOf("Folder\\inner.txt"), "z");
  auto plain = listedIn(*folder_, "plain.txt");
  ASSERT_TRUE(plain.has_value());
  {
    const auto opened = platform::openFileForDeletion(*folder_, *plain, true);
    ASSERT_TRUE(opened.handle) << opened.error.text();
    EXPECT_EQ(opened.refusal, platform::OpenRefusal::none);
  }
  expectGone("plain.txt");
  // Left for TearDown, which takes the read-only file with the rest.
}

// A link listed where a file stood is opened as itself: it goes, its target stays.
TEST_P(Removal, ALinkOpenedAsANonDirectoryGoesAsItself) {
  if (auto reason = conformance::missing(conformance::Facility::reparsePoints); !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::createSymbolicLink(at("file-link"), at("canary\\keep.txt"), false));
  auto link = listedIn(*folder_, "file-link");
  ASSERT_TRUE(link.has_value());
  {
    const auto opened = platform::openFileForDeletion(*folder_, *link, true);
    ASSERT_TRUE(opened.handle) << opened.error.text();
  }
  expectGone("file-link");
  // TearDown checks the canary the link pointed at.
}

// Each disposition form is one call that the system either takes or refuses as a refused flag or
// a missing class; deleteOpened's fallbacks over them delete the file on every model.
TEST_P(Removal, EachDispositionFormIsTakenOrRefusedAsAFlagOrAClass) {
  plant({{"a.txt", "a"}});
  auto listed = listedIn(*folder_, "a.txt");
  ASSERT_TRUE(listed.has_value());
  {
    const auto opened = platform::openFileForDeletion(*folder_, *listed, false);
    ASSERT_TRUE(opened.handle) << opened.error.text();
    auto result =
        platform::setDisposition(opened.handle, platform::DispositionForm::posixIgnoringReadonly);
    EXPECT_NE(result.refusal, platform::DispositionRefusal::other) << result.error.text();
    if (result.refusal == platform::DispositionRefusal::flagRefused) {
      result = platform::setDisposition(opened.handle, platform::DispositionForm::posix);
      EXPECT_NE(result.refusal, platform::DispositionRefusal::other) << result.error.text();
    }
    // Windows 7 answers an unknown class with STATUS_INVALID_INFO_CLASS, Wine with
    // STATUS_NOT_IMPLEMENTED: both a missing class.
    if (result.refusal != platform::DispositionRefusal::none) {
      result = platform::setDisposition(opened.handle, platform::DispositionForm::legacy);
    }
    EXPECT_FALSE(result.error.failed()) << result.error.text();
  }
  expectGone("a.txt");
}

INSTANTIATE_TEST_SUITE_P(Models, Removal, testing::ValuesIn(conformance::deletionModels()),
                         [](const auto& model) { return model.param; });

}  // namespace
