#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/services.h"

namespace {

TEST(ServiceManager, OpensWithAllAccess) {
  auto manager = platform::openServiceManager(platform::scManagerAllAccess);
  ASSERT_TRUE(manager.ok()) << manager.error().text();
  EXPECT_TRUE(*manager);
}

}  // namespace
