// Decoding the product's "monitor.json": which members fill the enrollment, what makes the file
// unreadable, and that the token never leaks into an error text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/enrollment_windows.h"

namespace {

using program::decodeEnrollment;

constexpr const char* token = "Geheim-0123456789abcdefghijklmnopqrstuvwxyz";

std::string nested(int levels, const std::string& inner) {
  return std::string(static_cast<std::size_t>(levels), '[') + inner +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(DecodeEnrollment, FillsFieldsFromMembersOfAnyLetterCase) {
  struct Case {
    const char* name;
    std::string json;
    std::string endpoint;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"exact names", R"({"Endpoint":"https://h/monitor/v1/metrics","Token":"t"})",
       "https://h/monitor/v1/metrics", "t"},
      {"other letter case", R"({"endpoint":"e","TOKEN":"t"})", "e", "t"},
      // The Kelvin sign folds to k, as Windows-style name comparison has it.
      {"folded letter", "{\"To\\u212Aen\":\"t\"}", "", "t"},
      {"missing members stay empty", R"({"Endpoint":"e"})", "e", ""},
      {"empty object", "{}", "", ""},
      {"other members ignored whatever they hold",
       R"({"Version":3,"Extra":{"Token":"inner"},"List":[1,"x",null],"Token":"t"})", "", "t"},
      {"later spelling wins", R"({"endpoint":"first","ENDPOINT":"second"})", "second", ""},
      {"surrounding white space", " \r\n{\"Token\" : \"t\"}\n", "", "t"},
      {"escapes decoded", R"({"Endpoint":"a\/b\u00e4"})", "a/b\xC3\xA4", ""},
  };
  for (const auto& c : cases) {
    auto decoded = decodeEnrollment(c.json);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().text();
    EXPECT_EQ(decoded->Endpoint, c.endpoint) << c.name;
    EXPECT_EQ(decoded->Token, c.token) << c.name;
  }
}

TEST(DecodeEnrollment, RefusesWhatIsNoObjectOfTextFields) {
  struct Case {
    const char* name;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"not JSON", "Endpoint=e"},
      {"cut off", R"({"Endpoint":"e")"},
      {"trailing content", R"({"Endpoint":"e"} x)"},
      {"comment", "{/* c */}"},
      {"array", R"([{"Token":"t"}])"},
      {"string", R"("t")"},
      {"null", "null"},
      {"token a number", R"({"Token":12})"},
      {"token null", R"({"Token":null})"},
      {"endpoint an object", R"({"Endpoint":{"url":"e"}})"},
      {"endpoint an array", R"({"endpoint":["e"]})"},
      {"token a boolean", R"({"token":true})"},
      {"invalid UTF-8 in a text", "{\"Endpoint\":\"\xFF\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeEnrollment(c.json)) << c.name;
  }
}

TEST(DecodeEnrollment, BoundsNesting) {
  const int limit = program::enrollmentNestingLimit;
  // The top-level object is the first level.
  EXPECT_TRUE(decodeEnrollment(R"({"x":)" + nested(limit - 1, "1") + "}"));
  EXPECT_FALSE(decodeEnrollment(R"({"x":)" + nested(limit, "1") + "}"));
  // Far deeper than a recursive copy or print could survive on a small stack.
  EXPECT_FALSE(decodeEnrollment(R"({"Token":"t","x":)" + nested(200000, "") + "}"));
  EXPECT_FALSE(decodeEnrollment(nested(200000, "")));
}

TEST(DecodeEnrollment, NoErrorTextHoldsTheToken) {
  const std::string secret(token);
  const std::vector<std::string> unreadable = {
      R"({"Token":")" + secret + R"(", oops})",
      R"({"Endpoint":")" + secret + R"(","Token":[")" + secret + R"("]})",
      R"({"Token":{"value":")" + secret + R"("}})",
      R"({"Token":")" + secret + R"(","x":)" + nested(1000, "") + "}",
      R"({"Token":")" + secret + "\xFF\"}",
  };
  for (const auto& json : unreadable) {
    auto decoded = decodeEnrollment(json);
    ASSERT_FALSE(decoded) << json;
    EXPECT_EQ(decoded.error().text().find(secret), std::string::npos) << decoded.error().text();
    EXPECT_FALSE(decoded.error().text().empty());
  }
}

}  // namespace
