// Owner and DACL read from the opened entry, and the SID helpers: the same promises of the
// simulated machine and of Windows.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "base/error.h"
#include "base/winpath.h"
#include "conformance/environment.h"
#include "platform/security.h"

namespace {

// S-1-5-32-544 and S-1-5-18 in their binary form.
const std::string administrators("\x01\x02\x00\x00\x00\x00\x00\x05\x20\x00\x00\x00\x20\x02\x00\x00",
                                 16);
const std::string localSystem("\x01\x01\x00\x00\x00\x00\x00\x05\x12\x00\x00\x00", 12);

TEST(Security, OwnerAndEntriesOfAFileAndAFolder) {
  const auto scratch = conformance::scratchFolder();
  ASSERT_FALSE(scratch.empty());
  ASSERT_TRUE(conformance::writeFile(base::winpath::join({scratch, "sub", "file.json"}), "{}"));
  auto parent = platform::openVolumeRoot(scratch.substr(0, 2));
  ASSERT_TRUE(parent);
  // Walk down to the scratch folder the way `directory` does.
  platform::FolderHandle folder = std::move(*parent);
  const std::string rest = scratch.substr(3);
  for (std::size_t start = 0; start < rest.size();) {
    const auto end = std::min(rest.find('\\', start), rest.size());
    auto child = platform::openChild(folder, rest.substr(start, end - start));
    ASSERT_TRUE(child) << child.error().text();
    auto plain = platform::asFolder(std::move(*child));
    ASSERT_TRUE(plain.has_value());
    folder = std::move(*plain);
    start = end + 1;
  }
  auto sub = platform::securityOfChild(folder, "sub");
  ASSERT_TRUE(sub) << sub.error().text();
  EXPECT_TRUE(sub->information.isPlainDirectory());
  auto opened = platform::openChild(folder, "sub");
  ASSERT_TRUE(opened);
  auto subFolder = platform::asFolder(std::move(*opened));
  ASSERT_TRUE(subFolder.has_value());
  auto file = platform::securityOfChild(*subFolder, "file.json");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_TRUE(file->information.isRegular());
  EXPECT_EQ(file->information.size, 2u);
  for (const auto* examined : {&*sub, &*file}) {
    const platform::ObjectSecurity& security = examined->security;
    EXPECT_FALSE(security.ownerError.failed());
    EXPECT_FALSE(security.daclError.failed());
    EXPECT_TRUE(security.daclPresent);
    EXPECT_FALSE(security.daclNull);
    EXPECT_TRUE(platform::sidString(security.owner).starts_with("S-1-"));
    EXPECT_FALSE(security.entries.empty());
    std::cout << "owner " << platform::sidString(security.owner) << "\n";
    for (const auto& entry : security.entries) {
      EXPECT_FALSE(entry.error.failed());
      std::cout << "  type " << int{entry.type} << " flags " << int{entry.flags} << " mask 0x"
                << std::hex << entry.mask << std::dec << " " << platform::sidString(entry.sid)
                << "\n";
      if (entry.type == platform::aceAccessAllowed || entry.type == platform::aceAccessDenied) {
        EXPECT_TRUE(platform::sidString(entry.sid).starts_with("S-1-"));
      }
    }
  }
}

TEST(Security, MissingAndInvalidNames) {
  const auto scratch = conformance::scratchFolder();
  ASSERT_FALSE(scratch.empty());
  auto root = platform::openVolumeRoot(scratch.substr(0, 2));
  ASSERT_TRUE(root);
  auto missing = platform::securityOfChild(*root, "no-such-entry-of-the-conformance-suite");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::hasWindowsCode(missing.error(), 2)) << missing.error().text();
  for (const char* name : {"a\\b", "..", "", "x:y"}) {
    auto refused = platform::securityOfChild(*root, name);
    ASSERT_FALSE(refused) << name;
    EXPECT_TRUE(base::hasWindowsCode(refused.error(), 123)) << name << refused.error().text();
  }
}

TEST(Security, WellKnownSidsAndStringForms) {
  EXPECT_TRUE(
      platform::isWellKnownSid(administrators, platform::WellKnownSid::builtinAdministrators));
  EXPECT_FALSE(platform::isWellKnownSid(administrators, platform::WellKnownSid::localSystem));
  EXPECT_TRUE(platform::isWellKnownSid(localSystem, platform::WellKnownSid::localSystem));
  EXPECT_EQ(platform::sidString(administrators), "S-1-5-32-544");
  EXPECT_EQ(platform::sidString(localSystem), "S-1-5-18");
  // Bytes that are no SID, or whose header announces more than they hold.
  for (const std::string& bad :
       {std::string(), std::string("abc"), administrators.substr(0, 12), administrators + "x"}) {
    EXPECT_FALSE(platform::isWellKnownSid(bad, platform::WellKnownSid::builtinAdministrators));
    EXPECT_EQ(platform::sidString(bad), "");
  }
}

}  // namespace
