#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base::base64(plain), encoded) << plain;
    EXPECT_EQ(base::decodeBase64(encoded), plain) << encoded;
  }
}

TEST(Base64, RefusesTextOutsideTheAlphabetOrWithMisplacedFill) {
  for (const char* text : {"Zg=", "Zg=a", "Z===", "=Zg=", "Zm9v=g==", "Zm-v", "Zm9v\r\n"}) {
    EXPECT_EQ(base::decodeBase64(text), std::nullopt) << text;
  }
}

TEST(Base64, UsesBothHighCharactersAndEveryByteValue) {
  EXPECT_EQ(base::base64(std::string("\xfb\xff\xbf", 3)), "+/+/");
  EXPECT_EQ(base::base64(std::string("\0\0", 2)), "AAA=");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string encoded = base::base64(all);
  EXPECT_EQ(encoded.size(), 344u);
  EXPECT_EQ(encoded.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(encoded.substr(336), "/P3+/w==");
  EXPECT_EQ(base::decodeBase64(encoded), all);
}

}  // namespace
