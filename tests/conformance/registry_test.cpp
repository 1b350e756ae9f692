// The registry as the program relies on it: opening keys, raw and typed value reads, subkey
// enumeration, deletion, and hive files loaded under HKEY_USERS. Every test works below a fresh key
// of its own under HKEY_LOCAL_MACHINE.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "conformance/environment.h"
#include "platform/constants.h"
#include "platform/files.h"
#include "platform/hive_file.h"
#include "platform/hive_mount.h"
#include "platform/privilege.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "support/walked.h"

namespace {

using platform::hkeyLocalMachine;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// The bytes of a REG_SZ as stored: UTF-16LE with its terminator.
std::string utf16z(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  bytes.append(2, '\0');
  return bytes;
}

class Registry : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = conformance::scratchKey();
    ASSERT_FALSE(scratch_.empty()) << "no scratch key";
  }
  void TearDown() override { EXPECT_TRUE(conformance::removeKeyTree(hkeyLocalMachine, scratch_)); }

  std::string below(std::string_view path) const { return scratch_ + "\\" + std::string(path); }

  platform::RegistryKey open(std::string_view path = {}, std::uint32_t access = platform::keyRead) {
    auto key = platform::openKey(hkeyLocalMachine, path.empty() ? scratch_ : below(path), access);
    EXPECT_TRUE(key.ok()) << key.error().text();
    return key.ok() ? std::move(*key) : platform::RegistryKey();
  }

  std::string scratch_;
};

TEST_F(Registry, MissingKeysAreFileNotFoundAtAnyDepth) {
  for (const char* path : {"missing", "missing\\deeper\\still"}) {
    auto key = platform::openKey(hkeyLocalMachine, below(path), platform::keyRead);
    ASSERT_FALSE(key.ok()) << path;
    EXPECT_TRUE(base::hasWindowsCode(key.error(), platform::errorFileNotFound))
        << path << ": " << key.error().text();
  }
}

TEST_F(Registry, OpensTheSixtyFourBitViewWhenAsked) {
  ASSERT_TRUE(conformance::setDword(hkeyLocalMachine, scratch_, "Flag", 1));
  auto key = open({}, platform::keyQueryValue | platform::keyWow64_64Key);
  auto flag = platform::queryInteger(key.ref(), "Flag");
  ASSERT_TRUE(flag.ok()) << flag.error().text();
  EXPECT_EQ(*flag, 1u);
}

TEST_F(Registry, RawValuesComeBackByteForByteWhateverTheirSize) {
  // Larger than any first guess at a buffer, so the read has to grow it.
  std::string large(100000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 3);
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"Binary", platform::regBinary, std::string("\x01\x00\xff", 3)},
      {"Empty", platform::regBinary, ""},
      {"Large", platform::regBinary, large},
      {"", platform::regSz, utf16z(u"default value")},
      // Two strings and the list's end.
      {"Multi", platform::regMultiSz, utf16z(std::u16string_view(u"a\0b\0", 4))},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conformance::setValue(hkeyLocalMachine, scratch_, c.name, c.type, c.data))
        << c.name;
  }
  auto key = open();
  for (const auto& c : cases) {
    auto value = platform::queryValue(key.ref(), c.name);
    ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().text();
    EXPECT_EQ(value->type, c.type) << c.name;
    EXPECT_EQ(value->data, c.data) << c.name;
    auto info = platform::queryValueInfo(key.ref(), c.name);
    ASSERT_TRUE(info.ok()) << c.name << ": " << info.error().text();
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->size, c.data.size()) << c.name;
  }
}

TEST_F(Registry, TypedReadsAcceptOnlyTheirTypes) {
  ASSERT_TRUE(conformance::setDword(hkeyLocalMachine, scratch_, "Dword", 0x01020304));
  ASSERT_TRUE(conformance::setQword(hkeyLocalMachine, scratch_, "Qword", 0x0102030405060708));
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, scratch_, "Text", "Grüße \u00b5"));
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, scratch_, "Expand", "%SystemDrive%\\x",
                                     platform::regExpandSz));
  ASSERT_TRUE(conformance::setValue(hkeyLocalMachine, scratch_, "Binary", platform::regBinary,
                                    std::string(8, '\x01')));
  auto key = open();

  auto dword = platform::queryInteger(key.ref(), "Dword");
  ASSERT_TRUE(dword.ok()) << dword.error().text();
  EXPECT_EQ(*dword, 0x01020304u);
  auto qword = platform::queryInteger(key.ref(), "Qword");
  ASSERT_TRUE(qword.ok()) << qword.error().text();
  EXPECT_EQ(*qword, 0x0102030405060708u);
  auto text = platform::queryString(key.ref(), "Text");
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, "Grüße \u00b5");
  // References are left as stored; expanding them is the caller's business.
  auto expand = platform::queryString(key.ref(), "Expand");
  ASSERT_TRUE(expand.ok()) << expand.error().text();
  EXPECT_EQ(*expand, "%SystemDrive%\\x");

  for (const char* name : {"Text", "Binary"}) {
    auto wrong = platform::queryInteger(key.ref(), name);
    ASSERT_FALSE(wrong.ok()) << name;
    EXPECT_TRUE(platform::isUnexpectedValueType(wrong.error())) << wrong.error().text();
  }
  for (const char* name : {"Dword", "Binary"}) {
    auto wrong = platform::queryString(key.ref(), name);
    ASSERT_FALSE(wrong.ok()) << name;
    EXPECT_TRUE(platform::isUnexpectedValueType(wrong.error())) << wrong.error().text();
  }
}

// The registry stores whatever size the writer gave; an integer read takes only the exact size,
// never the first bytes of a longer value.
TEST_F(Registry, IntegerReadsRequireTheirExactSize) {
  struct Case {
    const char* name;
    std::uint32_t type;
    std::size_t size;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"Dword6", platform::regDword, 6, "DWORD value is not 4 bytes long"},
      {"Dword3", platform::regDword, 3, "DWORD value is not 4 bytes long"},
      {"Dword0", platform::regDword, 0, "DWORD value is not 4 bytes long"},
      {"Qword12", platform::regQword, 12, "QWORD value is not 8 bytes long"},
      {"Qword4", platform::regQword, 4, "QWORD value is not 8 bytes long"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conformance::setValue(hkeyLocalMachine, scratch_, c.name, c.type,
                                      std::string(c.size, '\0')))
        << c.name;
  }
  auto key = open();
  for (const auto& c : cases) {
    auto info = platform::queryValueInfo(key.ref(), c.name);
    ASSERT_TRUE(info.ok()) << c.name << ": " << info.error().text();
    EXPECT_EQ(info->size, c.size) << c.name;
    auto read = platform::queryInteger(key.ref(), c.name);
    ASSERT_FALSE(read.ok()) << c.name << " read as " << *read;
    EXPECT_EQ(read.error().text(), c.text) << c.name;
    EXPECT_FALSE(platform::isUnexpectedValueType(read.error())) << c.name;
  }
}

TEST_F(Registry, MissingValuesAreFileNotFoundForEveryRead) {
  auto key = open();
  const auto expectNotFound = [](const base::Error& error, const char* read) {
    EXPECT_TRUE(base::hasWindowsCode(error, platform::errorFileNotFound))
        << read << ": " << error.text();
    EXPECT_FALSE(platform::isUnexpectedValueType(error)) << read;
  };
  expectNotFound(platform::queryValue(key.ref(), "Missing").error(), "queryValue");
  expectNotFound(platform::queryValueInfo(key.ref(), "Missing").error(), "queryValueInfo");
  expectNotFound(platform::queryInteger(key.ref(), "Missing").error(), "queryInteger");
  expectNotFound(platform::queryString(key.ref(), "Missing").error(), "queryString");
}

// "Because subkeys are not ordered, any new subkey will have an arbitrary index" (RegEnumKeyExW
// documentation): the promise is every direct subkey once, spelled as created, in the same order
// on each enumeration.
TEST_F(Registry, EnumerationNamesEveryDirectSubkeyOnceAsSpelled) {
  for (const char* path : {"Gamma", "alpha", "Beta\\Nested", "S-1-5-21-1-2-3-500.bak"}) {
    ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below(path))) << path;
  }
  auto key = open();
  auto names = platform::enumerateSubkeys(key.ref());
  ASSERT_TRUE(names.ok()) << names.error().text();
  EXPECT_THAT(*names, UnorderedElementsAre("Gamma", "alpha", "Beta", "S-1-5-21-1-2-3-500.bak"));
  auto again = platform::enumerateSubkeys(key.ref());
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(*again, *names);

  auto leaf = open("Gamma");
  auto none = platform::enumerateSubkeys(leaf.ref());
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_THAT(*none, ElementsAre());
}

TEST_F(Registry, DeletingAKeyWithSubkeysIsDeniedAndLeavesItWhole) {
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("Parent\\Child")));
  auto denied = platform::deleteKey(hkeyLocalMachine, below("Parent"));
  EXPECT_TRUE(base::hasWindowsCode(denied, platform::errorAccessDenied)) << denied.text();
  auto parent = open("Parent");
  auto children = platform::enumerateSubkeys(parent.ref());
  ASSERT_TRUE(children.ok()) << children.error().text();
  EXPECT_THAT(*children, ElementsAre("Child"));
}

TEST_F(Registry, DeletedKeysAndValuesAreGoneAndDeletingAgainIsFileNotFound) {
  ASSERT_TRUE(conformance::setDword(hkeyLocalMachine, below("Leaf"), "Value", 5));
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, scratch_, "Run", "x"));
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, scratch_, "Kept", "y"));

  // A key with values but without subkeys goes with its values.
  EXPECT_TRUE(platform::deleteKey(hkeyLocalMachine, below("Leaf")).ok());
  auto gone = platform::openKey(hkeyLocalMachine, below("Leaf"), platform::keyRead);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(base::hasWindowsCode(gone.error(), platform::errorFileNotFound));
  auto again = platform::deleteKey(hkeyLocalMachine, below("Leaf"));
  EXPECT_TRUE(base::hasWindowsCode(again, platform::errorFileNotFound)) << again.text();

  auto key = open({}, platform::keyRead | platform::keySetValue);
  EXPECT_TRUE(platform::deleteValue(key.ref(), "Run").ok());
  EXPECT_TRUE(base::hasWindowsCode(platform::queryValueInfo(key.ref(), "Run").error(),
                                   platform::errorFileNotFound));
  auto valueAgain = platform::deleteValue(key.ref(), "Run");
  EXPECT_TRUE(base::hasWindowsCode(valueAgain, platform::errorFileNotFound)) << valueAgain.text();
  EXPECT_TRUE(platform::queryValueInfo(key.ref(), "Kept").ok());
}

TEST_F(Registry, NamesWithANulCharacterAreRefusedBeforeTheRegistrySeesThem) {
  const std::string withNul("Run\0x", 5);
  auto key = open();
  EXPECT_FALSE(platform::queryValue(key.ref(), withNul).ok());
  EXPECT_FALSE(platform::openKey(hkeyLocalMachine, scratch_ + withNul, platform::keyRead).ok());
}

// Hive files loaded under HKEY_USERS with a generated name, from a key saved with RegSaveKeyW
// (Wine loads only hive files it wrote itself).
class UserHive : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    folder_ = conformance::scratchFolder();
    ASSERT_FALSE(folder_.empty());
  }
  void TearDown() override {
    EXPECT_THAT(ourMounts(), ElementsAre()) << "nothing may stay loaded";
    Registry::TearDown();
    conformance::removeTree(folder_);
  }
  static bool enablePrivileges() {
    return platform::enablePrivilege(platform::backupPrivilege).ok() &&
           platform::enablePrivilege(platform::restorePrivilege).ok();
  }
  static std::string freshName() {
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_TRUE(platform::randomBytes(bytes).ok());
    std::string name = "Velmorant-Entfernung-";
    for (const auto byte : bytes) {
      name.push_back("0123456789abcdef"[byte >> 4]);
      name.push_back("0123456789abcdef"[byte & 0xF]);
    }
    return name;
  }
  static std::vector<std::string> ourMounts() {
    std::vector<std::string> ours;
    auto names = platform::enumerateSubkeys(platform::hkeyUsers);
    EXPECT_TRUE(names.ok());
    if (!names) return ours;
    for (const auto& name : *names) {
      if (name.starts_with("Velmorant-Entfernung-")) ours.push_back(name);
    }
    return ours;
  }
  // A saved hive with the value "Run" = "eins" and the subkey "Sub".
  std::string savedHive(std::string_view name = "NTUSER.DAT") {
    EXPECT_TRUE(conformance::setString(hkeyLocalMachine, below("saved"), "Run", "eins"));
    EXPECT_TRUE(conformance::createKey(hkeyLocalMachine, below("saved\\Sub")));
    const std::string file = folder_ + "\\" + std::string(name);
    EXPECT_TRUE(conformance::saveHive(hkeyLocalMachine, below("saved"), file));
    return file;
  }

  std::string folder_;
};

TEST_F(UserHive, ALoadedHiveKeepsAChangeAcrossAnUnloadAndALoadAgain) {
  ASSERT_TRUE(enablePrivileges());
  const std::string file = savedHive();
  const std::string name = freshName();
  ASSERT_TRUE(platform::loadUserHive(name, file).ok());
  {
    auto root =
        platform::openKey(platform::hkeyUsers, name, platform::keyRead | platform::keyWrite);
    ASSERT_TRUE(root.ok()) << root.error().text();
    auto run = platform::queryString(root->ref(), "Run");
    ASSERT_TRUE(run.ok()) << run.error().text();
    EXPECT_EQ(*run, "eins");
    EXPECT_TRUE(platform::deleteValue(root->ref(), "Run").ok());
    EXPECT_TRUE(platform::deleteKey(root->ref(), "Sub").ok());
  }
  auto unloaded = platform::unloadUserHive(name);
  ASSERT_TRUE(unloaded.ok()) << unloaded.text();
  auto gone = platform::openKey(platform::hkeyUsers, name, platform::keyRead);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(base::hasWindowsCode(gone.error(), platform::errorFileNotFound));

  const std::string again = freshName();
  ASSERT_TRUE(platform::loadUserHive(again, file).ok());
  {
    auto root = platform::openKey(platform::hkeyUsers, again, platform::keyRead);
    ASSERT_TRUE(root.ok()) << root.error().text();
    if (auto reason = conformance::missing(conformance::Facility::unloadedHiveWrittenBack);
        reason.empty()) {
      EXPECT_TRUE(base::hasWindowsCode(platform::queryValueInfo(root->ref(), "Run").error(),
                                       platform::errorFileNotFound));
      auto subkeys = platform::enumerateSubkeys(root->ref());
      ASSERT_TRUE(subkeys.ok()) << subkeys.error().text();
      EXPECT_THAT(*subkeys, ElementsAre());
    } else {
      std::cout << "[ SKIPPED  ] the change read back: " << reason << "\n";
    }
    auto taken = platform::loadUserHive(again, savedHive("other.dat"));
    EXPECT_TRUE(base::hasWindowsCode(taken, platform::errorAlreadyExists)) << taken.text();
  }
  EXPECT_TRUE(platform::unloadUserHive(again).ok());
  auto missing = platform::loadUserHive(freshName(), folder_ + "\\missing\\NTUSER.DAT");
  EXPECT_FALSE(missing.ok()) << "a file in a missing folder";
}

TEST_F(UserHive, LoadingAndUnloadingNeedBothPrivilegesEnabled) {
  if (auto reason = conformance::missing(conformance::Facility::hivePrivilegeCheck);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  const std::string file = savedHive();
  // The backup privilege alone (which saving needed) is not enough.
  auto refused = platform::loadUserHive(freshName(), file);
  EXPECT_TRUE(base::hasWindowsCode(refused, platform::errorPrivilegeNotHeld)) << refused.text();
}

TEST_F(UserHive, TheLoadedFileRefusesOpensForItsDataButNotAnExamination) {
  if (auto reason = conformance::missing(conformance::Facility::loadedHiveFileHeld);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(enablePrivileges());
  const std::string file = savedHive();
  const std::string name = freshName();
  ASSERT_TRUE(platform::loadUserHive(name, file).ok());
  {
    const std::string path = folder_ + "\\NTUSER.DAT";
    auto read = support::openForReadingAt(path);
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(base::hasWindowsCode(read.error(), platform::errorSharingViolation));
    auto examined = support::examineAt(path);
    EXPECT_TRUE(examined.ok()) << examined.error().text();
    auto second = platform::loadUserHive(freshName(), file);
    EXPECT_TRUE(base::hasWindowsCode(second, platform::errorSharingViolation)) << second.text();
  }
  EXPECT_TRUE(platform::unloadUserHive(name).ok());
}

TEST_F(UserHive, AnOpenKeyBelowTheMountKeepsItLoaded) {
  if (auto reason = conformance::missing(conformance::Facility::unloadRefusedWhileKeyOpen);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ASSERT_TRUE(enablePrivileges());
  const std::string file = savedHive();
  const std::string name = freshName();
  ASSERT_TRUE(platform::loadUserHive(name, file).ok());
  {
    auto sub = platform::openKey(platform::hkeyUsers, name + "\\Sub", platform::keyRead);
    ASSERT_TRUE(sub.ok()) << sub.error().text();
    auto refused = platform::unloadUserHive(name);
    EXPECT_TRUE(base::hasWindowsCode(refused, platform::errorAccessDenied)) << refused.text();
  }
  EXPECT_TRUE(platform::unloadUserHive(name).ok());
}

// Deletion through an examined handle, registry links, and hive files examined before loading.

TEST_F(Registry, AKeyIsDeletedThroughItsOwnHandleOnlyOnceItHasNoSubkeys) {
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, below("leaf"), "v", "x"));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("parent\\child")));
  auto parent = open("parent", platform::keyRead | platform::keyWrite);
  auto refused = platform::deleteKey(parent.ref(), "");
  EXPECT_TRUE(base::hasWindowsCode(refused, platform::errorAccessDenied)) << refused.text();
  auto leaf = open("leaf", platform::keyRead | platform::keyWrite);
  auto deleted = platform::deleteKey(leaf.ref(), "");
  EXPECT_TRUE(deleted.ok()) << deleted.text();
  auto gone = platform::openKey(hkeyLocalMachine, below("leaf"), platform::keyRead);
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(base::hasWindowsCode(gone.error(), platform::errorFileNotFound));
}

TEST_F(Registry, ALinkOpensAsItselfOnlyWhenAskedAndThenShowsItsTarget) {
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, below("target"), "Inside", "x"));
  ASSERT_TRUE(conformance::createRegistryLink(below("link"), below("target")));
  {
    auto followed = open("link", platform::keyRead);
    EXPECT_TRUE(platform::queryString(followed.ref(), "Inside").ok());
    auto itself = platform::openKeyItself(hkeyLocalMachine, below("link"),
                                          platform::keyRead | platform::keyWrite);
    ASSERT_TRUE(itself.ok()) << itself.error().text();
    auto marker = platform::queryValueInfo(itself->ref(), platform::symbolicLinkValueName);
    ASSERT_TRUE(marker.ok()) << marker.error().text();
    EXPECT_EQ(marker->type, platform::regLink);
    EXPECT_FALSE(platform::queryString(itself->ref(), "Inside").ok());
    // A plain key opened the same way is itself and carries no link value.
    auto plain = platform::openKeyItself(hkeyLocalMachine, below("target"), platform::keyRead);
    ASSERT_TRUE(plain.ok()) << plain.error().text();
    auto none = platform::queryValueInfo(plain->ref(), platform::symbolicLinkValueName);
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(base::hasWindowsCode(none.error(), platform::errorFileNotFound));
  }
  EXPECT_TRUE(conformance::removeRegistryLink(below("link")));
}

// RegQueryInfoKeyW: the counts the erase walk decides on, and the longest value name that tells
// it whether a key can hold a link's value at all.
TEST_F(Registry, KeyInfoCountsSubkeysAndValuesWithTheirLongestNames) {
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("counted\\abc")));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("counted\\abcdefgh")));
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, below("counted"), "", "default"));
  ASSERT_TRUE(conformance::setDword(hkeyLocalMachine, below("counted"), "twelve chars", 1));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("empty")));
  ASSERT_TRUE(conformance::createRegistryLink(below("link"), below("counted")));
  {
    auto counted = platform::queryKeyInfo(open("counted").ref());
    ASSERT_TRUE(counted.ok()) << counted.error().text();
    EXPECT_EQ(counted->subkeys, 2u);
    EXPECT_EQ(counted->longestSubkeyName, 8u);
    EXPECT_EQ(counted->values, 2u);
    EXPECT_EQ(counted->longestValueName, 12u);
    // Only the count is relied on after a deletion: the longest name may stay as it was.
    EXPECT_TRUE(
        platform::deleteValue(open("counted", platform::keySetValue).ref(), "twelve chars").ok());
    auto fewer = platform::queryKeyInfo(open("counted").ref());
    ASSERT_TRUE(fewer.ok()) << fewer.error().text();
    EXPECT_EQ(fewer->values, 1u);
    std::printf("longest value name after deleting the 12-unit one: %u\n",
                static_cast<unsigned>(fewer->longestValueName));
    auto empty = platform::queryKeyInfo(open("empty").ref());
    ASSERT_TRUE(empty.ok()) << empty.error().text();
    EXPECT_EQ(empty->subkeys + empty->longestSubkeyName + empty->values + empty->longestValueName,
              0u);
    // A link opened as itself shows its own value, not what it leads to.
    auto itself = platform::openKeyItself(hkeyLocalMachine, below("link"), platform::keyRead);
    ASSERT_TRUE(itself.ok()) << itself.error().text();
    auto link = platform::queryKeyInfo(itself->ref());
    ASSERT_TRUE(link.ok()) << link.error().text();
    EXPECT_EQ(link->subkeys, 0u);
    EXPECT_EQ(link->values, 1u);
    EXPECT_EQ(link->longestValueName, platform::symbolicLinkValueName.size());
  }
  EXPECT_TRUE(conformance::removeRegistryLink(below("link")));
}

// Microsoft Learn, "RegQueryInfoKeyW function (winreg.h)": KEY_QUERY_VALUE is needed.
TEST_F(Registry, KeyInfoNeedsTheRightToQueryValues) {
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("counted")));
  if (auto reason = conformance::missing(conformance::Facility::keyQueryAccessCheck);
      !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  auto refused = platform::queryKeyInfo(open("counted", platform::keySetValue).ref());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::hasWindowsCode(refused.error(), platform::errorAccessDenied))
      << refused.error().text();
}

TEST_F(Registry, AListingAfterTheQueryShowsASubkeyAddedSince) {
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("grows\\first")));
  auto key = open("grows");
  auto info = platform::queryKeyInfo(key.ref());
  ASSERT_TRUE(info.ok()) << info.error().text();
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("grows\\second")));

  auto names = platform::enumerateSubkeyUnits(key.ref(), *info);

  ASSERT_TRUE(names.ok()) << names.error().text();
  EXPECT_THAT(*names, UnorderedElementsAre(u"first", u"second"));
}

// NtDeleteKey (Microsoft Learn, "ZwDeleteKey function (wdm.h)"): the open key itself, with DELETE
// on the handle and no subkeys left; a link opened as itself goes as the link, and a key made in
// the place of the one held stays.
TEST_F(Registry, DeletingTheOpenedKeyTakesExactlyTheKeyHeld) {
  constexpr std::uint32_t erase = platform::keyRead | platform::keyWrite | platform::keyDelete;
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, below("leaf"), "v", "x"));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("parent\\child")));
  ASSERT_TRUE(conformance::setString(hkeyLocalMachine, below("target"), "Inside", "x"));
  ASSERT_TRUE(conformance::createRegistryLink(below("link"), below("target")));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("replaced")));
  {
    auto withoutDelete =
        platform::deleteOpenedKey(open("leaf", platform::keyRead | platform::keyWrite).ref());
    EXPECT_TRUE(base::hasWindowsCode(withoutDelete, platform::errorAccessDenied))
        << withoutDelete.text();
    auto withSubkeys = platform::deleteOpenedKey(open("parent", erase).ref());
    EXPECT_TRUE(base::hasWindowsCode(withSubkeys, platform::errorAccessDenied))
        << withSubkeys.text();
    EXPECT_TRUE(conformance::removeKeyTree(hkeyLocalMachine, below("parent\\child")));
    auto root = platform::deleteOpenedKey(hkeyLocalMachine);
    EXPECT_TRUE(base::hasWindowsCode(root, platform::errorInvalidHandle)) << root.text();

    auto leaf = open("leaf", erase);
    auto deleted = platform::deleteOpenedKey(leaf.ref());
    EXPECT_TRUE(deleted.ok()) << deleted.text();
    auto stale = platform::queryKeyInfo(leaf.ref());
    ASSERT_FALSE(stale.ok());
    EXPECT_TRUE(base::hasWindowsCode(stale.error(), 1018)) << stale.error().text();
    EXPECT_TRUE(platform::deleteOpenedKey(open("parent", erase).ref()).ok());

    auto link = platform::openKeyItself(hkeyLocalMachine, below("link"), erase);
    ASSERT_TRUE(link.ok()) << link.error().text();
    auto unlinked = platform::deleteOpenedKey(link->ref());
    EXPECT_TRUE(unlinked.ok()) << unlinked.text();
    if (unlinked.failed()) {
      EXPECT_TRUE(conformance::removeRegistryLink(below("link")));
    }
    EXPECT_TRUE(platform::queryString(open("target").ref(), "Inside").ok());

    auto held = open("replaced", erase);
    ASSERT_TRUE(conformance::removeKeyTree(hkeyLocalMachine, below("replaced")));
    ASSERT_TRUE(conformance::setString(hkeyLocalMachine, below("replaced"), "New", "x"));
    auto gone = platform::deleteOpenedKey(held.ref());
    if (conformance::missing(conformance::Facility::deletedKeyRefusesDeletion).empty()) {
      EXPECT_TRUE(base::hasWindowsCode(gone, 1018)) << gone.text();
    } else {
      std::printf("NtDeleteKey on a key deleted already: %s\n",
                  gone.ok() ? "success" : gone.text().c_str());
    }
    EXPECT_TRUE(platform::queryString(open("replaced").ref(), "New").ok());
  }
  auto names = platform::enumerateSubkeys(open().ref());
  ASSERT_TRUE(names.ok()) << names.error().text();
  EXPECT_THAT(*names, UnorderedElementsAre("target", "replaced"));
}

// RegRenameKey on the key of an open handle (Microsoft Learn, "RegRenameKey function
// (winreg.h)"): the handle needs KEY_WRITE, the new name must not exist, and the handle goes on
// naming the renamed key.
TEST_F(Registry, RenameKeyRenamesTheKeyOfTheHandleWithEverythingBelowIt) {
  ASSERT_TRUE(conformance::setDword(hkeyLocalMachine, below("old\\sub"), "Kept", 7));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("taken")));
  auto key = platform::openKeyItself(hkeyLocalMachine, below("old"),
                                     platform::keyRead | platform::keyWrite);
  ASSERT_TRUE(key.ok()) << key.error().text();
  {
    auto readOnly = open("old");
    const auto refused = platform::renameKey(readOnly.ref(), "new");
    if (base::hasWindowsCode(refused, platform::errorProcNotFound)) {
      GTEST_SKIP() << "this system has no RegRenameKey: " << refused.text();
    }
    EXPECT_TRUE(base::hasWindowsCode(refused, platform::errorAccessDenied)) << refused.text();
  }
  const auto clash = platform::renameKey(key->ref(), "taken");
  EXPECT_FALSE(clash.ok()) << "a name that exists is refused";
  std::printf("RegRenameKey onto an existing name: %s\n", clash.text().c_str());

  const auto renamed = platform::renameKey(key->ref(), "new");

  ASSERT_TRUE(renamed.ok()) << renamed.text();
  auto gone = platform::openKey(hkeyLocalMachine, below("old"), platform::keyRead);
  EXPECT_TRUE(!gone.ok() && base::hasWindowsCode(gone.error(), platform::errorFileNotFound));
  auto moved = platform::openKey(hkeyLocalMachine, below("new\\sub"), platform::keyQueryValue);
  ASSERT_TRUE(moved.ok()) << moved.error().text();
  auto kept = platform::queryInteger(moved->ref(), "Kept");
  EXPECT_TRUE(kept.ok() && *kept == 7u);
  auto through = platform::enumerateSubkeys(key->ref());
  ASSERT_TRUE(through.ok()) << through.error().text();
  EXPECT_THAT(*through, ElementsAre("sub"));
  auto names = platform::enumerateSubkeys(open().ref());
  ASSERT_TRUE(names.ok()) << names.error().text();
  EXPECT_THAT(*names, UnorderedElementsAre("new", "taken"));
}

TEST_F(Registry, RenameKeyOnADeletedKeyFails) {
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("doomed")));
  auto key = platform::openKeyItself(hkeyLocalMachine, below("doomed"),
                                     platform::keyRead | platform::keyWrite);
  ASSERT_TRUE(key.ok()) << key.error().text();
  ASSERT_TRUE(conformance::removeKeyTree(hkeyLocalMachine, below("doomed")));
  ASSERT_TRUE(conformance::createKey(hkeyLocalMachine, below("doomed")));

  const auto renamed = platform::renameKey(key->ref(), "elsewhere");

  if (base::hasWindowsCode(renamed, platform::errorProcNotFound)) {
    GTEST_SKIP() << "this system has no RegRenameKey: " << renamed.text();
  }
  EXPECT_TRUE(base::hasWindowsCode(renamed, 1018)) << renamed.text();
  auto fresh = platform::openKey(hkeyLocalMachine, below("doomed"), platform::keyRead);
  EXPECT_TRUE(fresh.ok()) << "the key made in its place keeps its name";
}

// A subkey name with an unpaired surrogate: the UTF-8 listing can only show it with U+FFFD, which
// opens nothing; listed as stored, it opens and deletes.
TEST_F(Registry, ASubkeyNameWithAnUnpairedSurrogateOpensAsStored) {
  const std::u16string odd = {u'a', static_cast<char16_t>(0xD800), u'b'};
  ASSERT_TRUE(conformance::createSubkeyNamed(hkeyLocalMachine, scratch_, odd));
  auto parent = open();
  auto narrow = platform::enumerateSubkeys(parent.ref());
  ASSERT_TRUE(narrow.ok()) << narrow.error().text();
  EXPECT_THAT(*narrow, ElementsAre("a\xEF\xBF\xBD"
                                   "b"));
  auto lossy = platform::openKey(parent.ref(), (*narrow)[0], platform::keyRead);
  EXPECT_TRUE(!lossy.ok() && base::hasWindowsCode(lossy.error(), platform::errorFileNotFound));

  auto units = platform::enumerateSubkeyUnits(parent.ref());

  ASSERT_TRUE(units.ok()) << units.error().text();
  ASSERT_EQ(units->size(), 1u);
  EXPECT_TRUE((*units)[0] == odd);
  auto key =
      platform::openSubkeyItself(parent.ref(), (*units)[0], platform::keyRead | platform::keyWrite);
  ASSERT_TRUE(key.ok()) << key.error().text();
  EXPECT_TRUE(platform::deleteKey(key->ref(), "").ok());
  auto left = platform::enumerateSubkeyUnits(parent.ref());
  EXPECT_TRUE(left.ok() && left->empty());
}

TEST(HiveFile, AttributesComeFromTheFileItselfAndFoldersDoNotOpen) {
  const std::string folder = conformance::scratchFolder();
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(conformance::writeFile(folder + "\\NTUSER.DAT", "regf"));
  {
    auto file = platform::openHiveFile(folder + "\\NTUSER.DAT");
    ASSERT_TRUE(file.ok()) << file.error().text();
    auto attributes = platform::hiveFileAttributes(*file);
    ASSERT_TRUE(attributes.ok()) << attributes.error().text();
    EXPECT_EQ(
        *attributes & (platform::fileAttributeDirectory | platform::fileAttributeReparsePoint), 0u);
  }
  auto missing = platform::openHiveFile(folder + "\\missing.dat");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::hasWindowsCode(missing.error(), platform::errorFileNotFound));
  auto directory = platform::openHiveFile(folder);
  ASSERT_FALSE(directory.ok());
  EXPECT_TRUE(base::hasWindowsCode(directory.error(), platform::errorAccessDenied))
      << directory.error().text();
  if (conformance::missing(conformance::Facility::reparsePoints).empty()) {
    ASSERT_TRUE(
        conformance::createSymbolicLink(folder + "\\linked.dat", folder + "\\NTUSER.DAT", false));
    auto link = platform::openHiveFile(folder + "\\linked.dat");
    ASSERT_TRUE(link.ok()) << link.error().text();
    auto attributes = platform::hiveFileAttributes(*link);
    ASSERT_TRUE(attributes.ok()) << attributes.error().text();
    EXPECT_NE(*attributes & platform::fileAttributeReparsePoint, 0u);
  }
  EXPECT_TRUE(conformance::removeTree(folder));
}

}  // namespace
