// Appending to a file below a folder handle: created with exactly the DACL asked for, appended to
// at its end, and never followed through a link or into a folder.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/winpath.h"
#include "conformance/environment.h"
#include "platform/append_file.h"
#include "platform/files.h"
#include "platform/security.h"
#include "support/walked.h"

namespace {

constexpr platform::AllowedAccess adminsOnly[] = {
    {platform::WellKnownSid::builtinAdministrators, platform::fileAllAccess},
    {platform::WellKnownSid::localSystem, platform::fileAllAccess},
    {platform::WellKnownSid::builtinUsers, platform::fileGenericRead},
};

class AppendFile : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = conformance::scratchFolder();
    ASSERT_FALSE(scratch_.empty());
    auto held = folder_.open(scratch_);
    ASSERT_FALSE(held.failed()) << held.text();
  }
  void TearDown() override {
    folder_.close();
    EXPECT_TRUE(conformance::removeTree(scratch_));
  }
  std::string at(std::string_view name) const { return base::winpath::join({scratch_, name}); }
  std::string contents(std::string_view name) {
    auto file = platform::openForReading(*folder_, name);
    if (!file) return "(unreadable: " + file.error().text() + ")";
    auto read = platform::readAtMost(*file, 4096);
    return read.error.failed() ? "(unreadable: " + read.error.text() + ")" : read.bytes;
  }

  std::string scratch_;
  support::HeldFolder folder_;
};

TEST_F(AppendFile, ANewFileIsCreatedEmptyAndEachOpenAppendsAtTheEnd) {
  {
    auto opened = platform::openForAppend(*folder_, "x.log", adminsOnly);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_TRUE(opened->created);
    EXPECT_TRUE(opened->information.isRegular());
    EXPECT_EQ(opened->information.size, 0u);
    ASSERT_FALSE(platform::appendTo(opened->handle, "eins\r\n").failed());
    ASSERT_FALSE(platform::appendTo(opened->handle, "zwei\r\n").failed());
  }
  auto again = platform::openForAppend(*folder_, "x.log", adminsOnly);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_FALSE(again->created);
  EXPECT_EQ(again->information.size, 12u);
  ASSERT_FALSE(platform::appendTo(again->handle, "drei\r\n").failed());
  again->handle.reset();
  EXPECT_EQ(contents("x.log"), "eins\r\nzwei\r\ndrei\r\n");
}

TEST_F(AppendFile, ANewFileHasExactlyTheDaclAskedFor) {
  {
    auto opened = platform::openForAppend(*folder_, "x.log", adminsOnly);
    ASSERT_TRUE(opened) << opened.error().text();
  }
  auto examined = platform::securityOfChild(*folder_, "x.log");
  ASSERT_TRUE(examined) << examined.error().text();
  std::vector<std::pair<std::string, std::uint32_t>> allowed;
  for (const auto& entry : examined->security.entries) {
    std::cout << "type " << int{entry.type} << " flags " << int{entry.flags} << " mask 0x"
              << std::hex << entry.mask << std::dec << " " << platform::sidString(entry.sid)
              << "\n";
    if (entry.type == platform::aceAccessAllowed && entry.flags == 0) {
      allowed.emplace_back(platform::sidString(entry.sid), entry.mask);
    }
  }
  if (const auto reason = conformance::missing(conformance::Facility::fileSecurity);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(examined->security.daclPresent);
  EXPECT_EQ(examined->security.entries.size(), 3u);
  const std::vector<std::pair<std::string, std::uint32_t>> wanted = {
      {"S-1-5-32-544", 0x1F01FFu}, {"S-1-5-18", 0x1F01FFu}, {"S-1-5-32-545", 0x120089u}};
  EXPECT_EQ(allowed, wanted);
}

TEST_F(AppendFile, AFolderIsRefusedAndBadNamesAreInvalid) {
  ASSERT_TRUE(conformance::createFolder(at("Ordner")));
  auto folder = platform::openForAppend(*folder_, "Ordner", adminsOnly);
  ASSERT_FALSE(folder);
  EXPECT_TRUE(base::hasWindowsCode(folder.error(), 5)) << folder.error().text();
  for (const char* name : {"a\\b", "..", "", "x:y"}) {
    auto refused = platform::openForAppend(*folder_, name, adminsOnly);
    ASSERT_FALSE(refused) << name;
    EXPECT_TRUE(base::hasWindowsCode(refused.error(), 123)) << name << refused.error().text();
  }
}

TEST_F(AppendFile, ALinkIsOpenedAsItselfAndItsTargetStaysUntouched) {
  if (const auto reason = conformance::missing(conformance::Facility::reparsePoints);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(conformance::writeFile(at("target.txt"), "nur meins"));
  ASSERT_TRUE(conformance::createSymbolicLink(at("x.log"), at("target.txt"), false));
  {
    auto opened = platform::openForAppend(*folder_, "x.log", adminsOnly);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_FALSE(opened->created);
    EXPECT_NE(opened->information.mode & platform::modeSymlink, 0u);
    EXPECT_FALSE(opened->information.isRegular());
  }
  EXPECT_EQ(contents("target.txt"), "nur meins");
  // A link to a folder is a folder entry, refused as one.
  ASSERT_TRUE(conformance::createFolder(at("Ordner")));
  ASSERT_TRUE(conformance::createSymbolicLink(at("zum-ordner.log"), at("Ordner"), true));
  auto toFolder = platform::openForAppend(*folder_, "zum-ordner.log", adminsOnly);
  ASSERT_FALSE(toFolder);
  EXPECT_TRUE(base::hasWindowsCode(toFolder.error(), 5)) << toFolder.error().text();
}

}  // namespace
