// Privileges of the test process's own token: the debug privilege, which an elevated
// administrator holds disabled, can be enabled (again and again); a name that denotes no
// privilege is refused with its own code.

#include <gtest/gtest.h>

#include "platform/privilege.h"

namespace {

TEST(Privilege, DebugPrivilegeOfTheElevatedTestProcessCanBeEnabled) {
  // The suite runs elevated: under Wine every process is, and the simulated host is.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto enabled = platform::enablePrivilege(platform::debugPrivilege);
    EXPECT_FALSE(enabled.failed()) << enabled.text();
  }
}

TEST(Privilege, UnknownNameIsRefused) {
  auto refused = platform::enablePrivilege("SeKeinePrivilege");
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.ownWindowsCode(), platform::errorNoSuchPrivilege) << refused.text();
}

}  // namespace
