// Windows errors carry their code and the system's text, without the line end Windows appends.

#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/errors.h"

namespace {

TEST(WindowsError, CarriesTheCodeAndTheSystemText) {
  for (const std::uint32_t code :
       {platform::errorFileNotFound, platform::errorAccessDenied, platform::errorInvalidParameter,
        platform::errorAlreadyExists, platform::errorServiceDoesNotExist}) {
    SCOPED_TRACE(code);
    const auto error = platform::windowsError(code);
    EXPECT_EQ(error.kind(), base::Error::Kind::windows);
    EXPECT_EQ(error.ownWindowsCode(), code);
    const auto text = error.text();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
  }
}

TEST(WindowsError, KeepsACodeWithoutSystemText) {
  const auto error = platform::windowsError(0x2FFFFFFFu);
  EXPECT_EQ(error.ownWindowsCode(), 0x2FFFFFFFu);
  EXPECT_FALSE(error.text().empty());
}

}  // namespace
