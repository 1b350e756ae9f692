// The running process: elevation query, own path, process identifier, ShellExecuteW's answers.

#include <gtest/gtest.h>

#include <string>

#include "conformance/environment.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/self.h"
#include "support/recording_writer.h"

namespace {

bool isAbsoluteWindowsPath(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  return drive || path.rfind("\\\\", 0) == 0;
}

TEST(Self, TokenElevationQueryReturnsFourBytes) {
  const auto query = platform::queryTokenElevation();
  ASSERT_TRUE(query.error.ok()) << query.error.text();
  EXPECT_EQ(query.bytesReturned, 4u);
}

TEST(Self, ChildReportsItsOwnElevationQuery) {
  support::RecordingWriter output;
  platform::ChildOptions options;
  options.program = conformance::testChildPath();
  options.arguments = {"elevation"};
  options.output = &output;
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  ASSERT_TRUE(child->wait().ok());
  const auto own = platform::queryTokenElevation();
  EXPECT_EQ(output.text(), "elevation 0 4 " + std::to_string(own.value) + "\n");
}

TEST(Self, OwnExecutablePathIsAbsolute) {
  auto path = platform::ownExecutablePath();
  ASSERT_TRUE(path.ok()) << path.error().text();
  EXPECT_TRUE(isAbsoluteWindowsPath(*path)) << *path;
}

TEST(Self, CurrentDirectoryIsAbsolute) {
  auto directory = platform::currentDirectory();
  ASSERT_TRUE(directory.ok()) << directory.error().text();
  EXPECT_TRUE(isAbsoluteWindowsPath(*directory)) << *directory;
}

TEST(Self, ProcessIdentifierIsNotZero) { EXPECT_NE(platform::currentProcessId(), 0u); }

TEST(Self, EnvironmentChangeIsReadBackInheritedAndRemoved) {
  const std::string name = "ODD_CONFORMANCE_MARKE";
  auto childSees = [&name] {
    support::RecordingWriter output;
    platform::ChildOptions options;
    options.program = conformance::testChildPath();
    options.arguments = {"getenv", name};
    options.output = &output;
    auto child = platform::Child::start(std::move(options));
    EXPECT_TRUE(child.ok() && child->wait().ok());
    return output.text();
  };
  ASSERT_FALSE(platform::environmentVariable(name));
  ASSERT_TRUE(platform::setEnvironmentVariable(name, "Wert ä").ok());
  EXPECT_EQ(platform::environmentVariable("odd_conformance_marke"), "Wert ä");
  EXPECT_EQ(childSees(), "Wert ä\n");
  ASSERT_TRUE(platform::setEnvironmentVariable(name, "").ok());
  EXPECT_EQ(platform::environmentVariable(name), "");
  ASSERT_TRUE(platform::setEnvironmentVariable(name, std::nullopt).ok());
  EXPECT_FALSE(platform::environmentVariable(name));
  EXPECT_EQ(childSees(), "unset\n");
}

TEST(Self, ShellExecuteReportsAMissingFileByItsValue) {
  const std::string missing = conformance::testChildPath() + ".fehlt.exe";
  auto result = platform::shellExecute("open", missing, platform::swHide);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_LE(*result, 32);
}

TEST(Self, ShellExecuteRefusesTextThatCannotBePassed) {
  EXPECT_FALSE(platform::shellExecute("open", std::string("a\0b.exe", 7), platform::swHide).ok());
  EXPECT_FALSE(platform::shellExecute(std::string("ru\0nas", 6), "a.exe", platform::swHide).ok());
}

}  // namespace
