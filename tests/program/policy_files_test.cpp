// Decoding of the policy backup and state: what a valid file gives, and every way a file is
// refused as a whole.

#include <gtest/gtest.h>

#include <string>

#include "program/policy_files_windows.h"

namespace {

using program::decodePolicyState;
using program::decodeSnapshot;
using program::RegValue;

constexpr const char* capitalised =
    R"({"Version":1,"Values":{"NoAutoUpdate":{"Exists":false,"Kind":0,"Value":0},)"
    R"("AUOptions":{"Exists":true,"Kind":4,"Value":3}}})";

TEST(PolicyFiles, MemberNamesMatchIgnoringCaseAndOthersAreIgnored) {
  auto upper = decodeSnapshot(capitalised);
  auto lower = decodeSnapshot(
      R"({"version":1,"values":{"NoAutoUpdate":{"exists":false,"kind":0,"value":0},)"
      R"("AUOptions":{"EXISTS":true,"KIND":4,"vAlUe":3}},"Comment":[1.5,"x",{"a":{}}]})");
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(upper->Version, 1);
  EXPECT_EQ(upper->Values, lower->Values);
  EXPECT_EQ(upper->Values.at("AUOptions"), (RegValue{true, 4, 3}));
  EXPECT_EQ(upper->Values.size(), 2u);
}

TEST(PolicyFiles, MissingOrNullMembersStayZero) {
  auto state = decodePolicyState(R"({"Version":null,"Mode":null})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Version, 0);
  EXPECT_EQ(state->Mode, "");
  EXPECT_TRUE(state->Expected.empty());
  auto snapshot = decodeSnapshot(R"({"Values":{"NoAutoUpdate":null,"AUOptions":{}}})");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->Values.at("NoAutoUpdate"), RegValue{});
  EXPECT_EQ(snapshot->Values.at("AUOptions"), RegValue{});
  // A third entry is the restore's business (its format check), not the decoder's.
  auto third = decodeSnapshot(R"({"Version":1,"Values":{"A":{},"B":{},"C":{}}})");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Values.size(), 3u);
}

TEST(PolicyFiles, IntegersAreReadExactly) {
  auto state = decodePolicyState(
      R"({"Version":-1,"expected_values":{"NoAutoUpdate":{"Value":18446744073709551615,)"
      R"("Kind":4294967295}}})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Version, -1);
  EXPECT_EQ(state->Expected.at("NoAutoUpdate").Value, 18446744073709551615u);
  EXPECT_EQ(state->Expected.at("NoAutoUpdate").Kind, 4294967295u);
  auto largest = decodeSnapshot(R"({"Version":9223372036854775807})");
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->Version, 9223372036854775807);
}

TEST(PolicyFiles, InvalidFilesAreRefusedWhole) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"Version 1.0", R"({"Version":1.0})"},
      {"Version 1e3", R"({"Version":1e3})"},
      {"Version past int64", R"({"Version":9223372036854775808})"},
      {"Version as text", R"({"Version":"1"})"},
      {"Version true", R"({"Version":true})"},
      {"names differing only in case", R"({"Version":1,"version":1})"},
      {"duplicate inside an ignored member", R"({"Other":{"a":1,"A":2}})"},
      {"duplicate value names", R"({"Values":{"AUOptions":{},"auoptions":{}}})"},
      {"duplicate field inside a value", R"({"Values":{"A":{"Kind":4,"kind":4}}})"},
      {"byte-order mark", "\xEF\xBB\xBF{\"Version\":1}"},
      {"data after the value", R"({"Version":1} {})"},
      {"two values", R"({"Version":1}x)"},
      {"not an object", "[1]"},
      {"empty", ""},
      {"malformed", R"({"Version":1)"},
      {"10,000 levels in an ignored member", R"({"Other":)" + deep + "}"},
      {"Values not an object", R"({"Values":[]})"},
      {"value not an object", R"({"Values":{"AUOptions":4}})"},
      {"Kind negative", R"({"Values":{"AUOptions":{"Kind":-1}}})"},
      {"Kind past 32 bits", R"({"Values":{"AUOptions":{"Kind":4294967296}}})"},
      {"Value negative", R"({"Values":{"AUOptions":{"Value":-1}}})"},
      {"Value past 64 bits", R"({"Values":{"AUOptions":{"Value":18446744073709551616}}})"},
      {"Value 1.0", R"({"Values":{"AUOptions":{"Value":1.0}}})"},
      {"Exists as number", R"({"Values":{"AUOptions":{"Exists":1}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeSnapshot(c.bytes)) << c.what;
  }
  const Case stateCases[] = {
      {"Mode as number", R"({"Version":1,"Mode":1})"},
      {"Mode names differing in case", R"({"Mode":"disabled","MODE":"disabled"})"},
      {"expected_values as text", R"({"Version":2,"expected_values":"x"})"},
      {"Version 1e3", R"({"Version":1e3})"},
      {"10,000 levels", deep},
  };
  for (const auto& c : stateCases) {
    EXPECT_FALSE(decodePolicyState(c.bytes)) << c.what;
  }
}

}  // namespace
