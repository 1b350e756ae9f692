// Services: a missing service fails with its own code, the configured command line comes back
// exactly as stored however long it is, the extra configuration levels the program reads are
// readable, and a deleted service remains while a handle to it is open.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance/environment.h"
#include "platform/constants.h"
#include "platform/self.h"
#include "platform/services.h"

namespace {

// Named after the running test and process, with a blank inside as in the product's names, so
// that test processes sharing one service database never meet.
std::string serviceName(std::string_view suffix = "") {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return "OddConformance " + std::string(info->name()) + std::string(suffix) + "." +
         std::to_string(platform::currentProcessId());
}

class Services : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::openServiceManager(platform::scManagerAllAccess);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    manager_ = std::move(*opened);
  }
  void TearDown() override {
    for (const auto& name : created_) EXPECT_TRUE(conformance::removeService(name)) << name;
  }

  void create(const std::string& name, std::string_view commandLine) {
    ASSERT_TRUE(conformance::createService(name, commandLine)) << name;
    created_.push_back(name);
  }
  base::Result<platform::ServiceHandle> open(const std::string& name) {
    return platform::openService(manager_, name, platform::serviceAllAccess);
  }

  platform::ServiceManagerHandle manager_;

 private:
  std::vector<std::string> created_;
};

TEST_F(Services, MissingServiceFailsWithItsOwnCode) {
  auto service = open(serviceName());
  ASSERT_FALSE(service.ok());
  EXPECT_EQ(service.error().ownWindowsCode(), platform::errorServiceDoesNotExist)
      << service.error().text();
}

TEST_F(Services, CommandLineComesBackExactly) {
  const std::string longFolder = "C:\\Program Files\\" + std::string(700, 'v');
  const std::string lines[] = {
      "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" --service",
      "C:\\Program Files\\Velmorant\\Velmorant.exe",
      // Larger than the first 1,024-byte buffer once in UTF-16.
      "\"" + longFolder + "\\Velmorant.exe\" --service",
      "\"C:\\Programme\\Grüße € 𝄞\\velmorant-monitor.exe\"",
  };
  int index = 0;
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const auto name = serviceName(std::to_string(index++));
    create(name, line);
    auto service = open(name);
    ASSERT_TRUE(service.ok()) << service.error().text();
    auto read = platform::queryServiceCommandLine(*service);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, line);
  }
}

TEST_F(Services, ExtraConfigurationLevelsAreReadable) {
  const auto name = serviceName();
  create(name, "\"C:\\Program Files\\Velmorant\\Velmorant.exe\" --service");
  auto service = open(name);
  ASSERT_TRUE(service.ok()) << service.error().text();
  auto description = platform::queryServiceConfig2(*service, platform::serviceConfigDescription);
  EXPECT_TRUE(description.ok()) << description.text();

  const auto reason = conformance::missing(conformance::Facility::serviceConfigurationLevels);
  for (const auto level :
       {platform::serviceConfigDelayedAutoStartInfo, platform::serviceConfigServiceSidInfo}) {
    auto read = platform::queryServiceConfig2(*service, level);
    if (reason.empty()) {
      EXPECT_TRUE(read.ok()) << "level " << level << ": " << read.text();
    } else {
      // Kept as a check, so that a Wine that learns these levels is noticed.
      EXPECT_EQ(read.ownWindowsCode(), platform::errorInvalidLevel) << "level " << level;
    }
  }
  if (!reason.empty()) GTEST_SKIP() << reason;
}

// The program counts a service as remaining as long as it opens or is reported as marked.
TEST_F(Services, DeletedServiceRemainsWhileAHandleIsOpen) {
  const auto name = serviceName();
  create(name, "C:\\Velmorant\\velmorant.exe");
  auto held = open(name);
  ASSERT_TRUE(held.ok()) << held.error().text();
  auto deleted = platform::deleteService(*held);
  ASSERT_TRUE(deleted.ok()) << deleted.text();

  {
    // Wine opens a marked service; Windows may refuse it as marked.
    auto again = open(name);
    if (!again.ok()) {
      EXPECT_EQ(again.error().ownWindowsCode(), platform::errorServiceMarkedForDelete)
          << again.error().text();
    }
  }
  auto twice = platform::deleteService(*held);
  EXPECT_EQ(twice.ownWindowsCode(), platform::errorServiceMarkedForDelete) << twice.text();

  held->reset();
  auto gone = open(name);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().ownWindowsCode(), platform::errorServiceDoesNotExist)
      << gone.error().text();
}

}  // namespace
