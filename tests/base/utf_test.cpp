#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"

namespace {

using namespace std::string_view_literals;

struct RoundTrip {
  std::string_view utf8;
  std::u16string_view utf16;
};

TEST(UtfTest, WellFormedTextRoundTrips) {
  const RoundTrip cases[] = {
      {"", u""},
      {"C:\\Program Files\\Velmorant\\Velmorant.exe",
       u"C:\\Program Files\\Velmorant\\Velmorant.exe"},
      {"Prüfung läuft …", u"Prüfung läuft …"},
      {"\x7F\u0080\u07FF\u0800\uFFFF", u"\x7F\u0080\u07FF\u0800\uFFFF"},
      {"\U00010000😀\U0010FFFF", u"\xD800\xDC00\xD83D\xDE00\xDBFF\xDFFF"},
  };
  for (const auto& c : cases) {
    auto utf16 = base::toUtf16(c.utf8);
    ASSERT_TRUE(utf16.ok()) << c.utf8 << ": " << utf16.error().text();
    EXPECT_EQ(*utf16, c.utf16) << c.utf8;
    EXPECT_EQ(base::toUtf8(c.utf16), c.utf8);
    EXPECT_EQ(base::encodeUtf8(base::decodeUtf8Lossy(c.utf8)), c.utf8);
  }
}

TEST(UtfTest, NulAnywhereIsAConversionError) {
  for (auto text : {"\0"sv, "\0abc"sv, "C:\\Temp\0\\x"sv, "abc\0"sv}) {
    auto utf16 = base::toUtf16(text);
    ASSERT_FALSE(utf16.ok());
    EXPECT_EQ(utf16.error().text(), "Text enthält ein NUL-Zeichen");
  }
}

struct IllFormed {
  std::string_view name;
  std::string_view bytes;
  std::u32string_view lossy;  // one U+FFFD per byte that starts no character
};

const IllFormed illFormed[] = {
    {"stray continuation", "a\x80z", U"a\uFFFDz"},
    {"lead at the end", "a\xC3", U"a\uFFFD"},
    {"lead before ASCII", "\xC3z", U"\uFFFDz"},
    {"cut-off euro sign", "\xE2\x82z", U"\uFFFD\uFFFDz"},
    {"cut-off emoji", "\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"},
    {"overlong two bytes", "\xC0\x80", U"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"never a lead", "\xF5\xFF", U"\uFFFD\uFFFD"},
    {"fine around a bad byte", "ä\xFF€", U"ä\uFFFD€"},
};

TEST(UtfTest, IllFormedUtf8FailsExactAndReplacesEachByteWhenLossy) {
  for (const auto& c : illFormed) {
    auto utf16 = base::toUtf16(c.bytes);
    ASSERT_FALSE(utf16.ok()) << c.name;
    EXPECT_NE(utf16.error().text().find("kein gültiges UTF-8"), std::string::npos) << c.name;
    EXPECT_EQ(base::decodeUtf8Lossy(c.bytes), c.lossy) << c.name;
  }
}

TEST(UtfTest, ErrorNamesTheFirstBadByteAndItsPosition) {
  auto utf16 = base::toUtf16("Grüße\xC3z");
  ASSERT_FALSE(utf16.ok());
  EXPECT_EQ(utf16.error().text(), "Text ist kein gültiges UTF-8 (Byte 0xC3 an Position 7)");
}

TEST(UtfTest, UnpairedSurrogatesFromWindowsBecomeReplacementCharacters) {
  const struct {
    std::u16string_view utf16;
    std::string_view utf8;
  } cases[] = {
      {u"\xD800", "\uFFFD"},
      {u"\xDC00", "\uFFFD"},
      {u"a\xD83Dz", "a\uFFFDz"},
      {u"\xDE00\xD83D", "\uFFFD\uFFFD"},
      {u"\xDE00\xDE00", "\uFFFD\uFFFD"},
      {u"\xD83D\xD83D\xDE00", "\uFFFD😀"},
      {u"x\xD83D\xDE00\xDE00", "x😀\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::toUtf8(c.utf16), c.utf8);
}

TEST(UtfTest, CodePointsThatAreNoCharactersEncodeAsReplacement) {
  EXPECT_EQ(base::encodeUtf8(U"a\xD800\xDFFFz"), "a\uFFFD\uFFFDz");
  EXPECT_EQ(base::encodeUtf8(std::u32string{char32_t{0x110000}}), "\uFFFD");
}

std::u16string decodeInPieces(const std::vector<std::string_view>& pieces,
                              std::vector<std::u16string>* perPiece = nullptr) {
  base::Utf8StreamDecoder decoder;
  std::u16string all;
  for (auto piece : pieces) {
    auto out = decoder.feed(piece);
    if (perPiece) perPiece->push_back(out);
    all += out;
  }
  all += decoder.finish();
  return all;
}

TEST(Utf8StreamDecoderTest, CharacterSplitAtEveryByteIsCompletedByTheNextBlock) {
  for (std::string_view character : {"ä"sv, "€"sv, "😀"sv}) {
    const std::string text = "x" + std::string(character) + "y";
    const std::u16string whole = *base::toUtf16(text);
    for (std::size_t cut = 2; cut < 1 + character.size(); ++cut) {
      std::vector<std::u16string> perPiece;
      std::string_view view = text;
      EXPECT_EQ(decodeInPieces({view.substr(0, cut), view.substr(cut)}, &perPiece), whole);
      EXPECT_EQ(perPiece[0], u"x") << character << " cut after byte " << cut;
      EXPECT_EQ(perPiece[1], whole.substr(1)) << character << " cut after byte " << cut;
    }
  }
}

TEST(Utf8StreamDecoderTest, AnySplitGivesTheSameTextAsOneGo) {
  // Every kind of ill-formed byte next to characters of every length.
  const std::string text = "a\xE2\x82z€\xFF\xF0\x9F\x98\x80\xC3\x80\xED\xA0\x80\xF0\x9F";
  std::u16string expected;
  for (char32_t codePoint : base::decodeUtf8Lossy(text)) {
    expected += *base::toUtf16(base::encodeUtf8(std::u32string(1, codePoint)));
  }
  std::string_view view = text;
  for (std::size_t first = 0; first <= view.size(); ++first) {
    for (std::size_t second = first; second <= view.size(); ++second) {
      EXPECT_EQ(decodeInPieces({view.substr(0, first), view.substr(first, second - first),
                                view.substr(second)}),
                expected)
          << "cuts at " << first << " and " << second;
    }
  }
}

TEST(Utf8StreamDecoderTest, OnlyAWellFormedBeginningWaits) {
  base::Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.feed("\xFF"), u"\uFFFD");
  EXPECT_EQ(decoder.feed("ok\xF0\x9F\x98"), u"ok");
  EXPECT_EQ(decoder.feed("\x80!"), u"😀!");
  EXPECT_EQ(decoder.feed("\xE2"), u"");
  EXPECT_EQ(decoder.feed("z"), u"\uFFFDz");  // resolved at once, not at the end
  EXPECT_EQ(decoder.feed("\xE2\x82"), u"");
  EXPECT_EQ(decoder.finish(), u"\uFFFD\uFFFD");
  EXPECT_EQ(decoder.finish(), u"");
  EXPECT_EQ(decoder.feed("€"), u"€");
}

}  // namespace
