#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "base/unicode.h"

namespace {

using namespace std::string_view_literals;

TEST(UnicodeTest, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\r\nFehler\r\n", "Fehler"},
      {"\u00A0Zeile 1\nZeile 2\u00A0", "Zeile 1\nZeile 2"},
      {"\u3000全角\u3000", "全角"},
      {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fx\u205F", "x"},
      {"a \u00A0 b", "a \u00A0 b"},
      // Look alike, but are not white space.
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"\u180Ex\uFEFF", "\u180Ex\uFEFF"},
      {"\x08x\x0E\x1F", "\x08x\x0E\x1F"},
      // Ill-formed bytes stop the trimming, also the cut-off start of a no-break space.
      {" \xFF ", "\xFF"},
      {" x\xC2", "x\xC2"},
      {"\xA0x", "\xA0x"},
      {"x\u00A0\x80", "x\u00A0\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::trimSpace(c.text), c.trimmed) << c.text;
}

struct FoldCase {
  std::string_view a;
  std::string_view b;
  bool equal;
};

// Includes the characters where simple case folding and comparing upper-cased text disagree.
const FoldCase foldCases[] = {
    {"C:\\Program Files\\Velmorant", "c:\\PROGRAM FILES\\velmorant", true},
    {"ÄÖÜ Ελλάδα Москва", "äöü ΕΛΛΆΔΑ москва", true},
    {"µ", "μ", true},
    {"µ", "Μ", true},
    {"ſ", "s", true},
    {"ſ", "S", true},
    {"ς", "σ", true},
    {"ς", "Σ", true},
    {"ϐ", "β", true},
    {"ϑ", "Θ", true},
    {"ϕ", "φ", true},
    {"ϖ", "Π", true},
    {"ǅ", "ǆ", true},
    {"ǅ", "Ǆ", true},
    {"\u212A", "k", true},  // Kelvin sign
    {"\u212B", "å", true},  // Angstrom sign
    {"ẞ", "ß", true},
    {"ꭰ", "Ꭰ", true},  // Cherokee folds to the capital letter
    {"ß", "ss", false},  // only a full folding makes these equal
    {"İ", "i", false},   // dotted and dotless i fold only under Turkic rules
    {"ı", "I", false},
    {"abc", "ab", false},
    {"", "", true},
    {"x\xFF", "X\xFF", true},
    {"\xFF", "\xFE", false},
    {"\xFF", "\uFFFD", false},
    {"\xC3", "\xC3\x84", false},
};

TEST(UnicodeTest, EqualFoldComparesBySimpleCaseFolding) {
  for (const auto& c : foldCases) {
    EXPECT_EQ(base::equalFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(base::equalFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(base::foldCase(c.a) == base::foldCase(c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(UnicodeTest, FoldCaseMapsEachCharacter) {
  EXPECT_EQ(base::foldCase("VELMORANT.EXE"), "velmorant.exe");
  EXPECT_EQ(base::foldCase("ΣΊΣΥΦΟΣ"), "σίσυφοσ");
  EXPECT_EQ(base::foldCase("Ǆ\u212Aꭰ"), "ǆkᎠ");
  EXPECT_EQ(base::foldCase("Q\xFFR"), "q\xFFr");
  EXPECT_EQ(base::foldCase(U'\U00010400'), U'\U00010428');  // Deseret, outside the BMP
  EXPECT_EQ(base::foldCase(U'€'), U'€');
}

TEST(UnicodeTest, ToLowerUsesTheSimpleLowercaseMapping) {
  const struct {
    std::string_view text;
    std::string_view lower;
  } cases[] = {
      {"POWERSHELL.EXE", "powershell.exe"},
      {"-NoProfile", "-noprofile"},
      {"ÄÖÜ ẞ ß", "äöü ß ß"},
      {"İ", "i"},  // one character for one, no combining dot
      {"I", "i"},
      {"ΣΟΦΟΣ", "σοφοσ"},  // no final-sigma rule
      {"ǅ Ǆ", "ǆ ǆ"},
      {"\u212A", "k"},
      {"Ꭰ", "ꭰ"},  // unlike folding, lower-casing goes to the small letter
      {"Q\xFFR", "q\xFFr"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::toLower(c.text), c.lower) << c.text;
  EXPECT_EQ(base::toLower(U'\U00010400'), U'\U00010428');
}

TEST(UnicodeTest, GeneratedTablesHoldTheWholeDataSortedForBinarySearch) {
  const auto byCodePoint = [](const base::CodePointMapping& x, const base::CodePointMapping& y) {
    return x.from >= y.from;  // adjacent entries must strictly ascend
  };
  const auto folding = base::simpleCaseFoldingTable();
  const auto lowercase = base::simpleLowercaseTable();
  // The C and S entries of CaseFolding.txt and the lowercase fields of UnicodeData.txt of
  // Unicode 15.0, as in Debian 12's unicode-data.
  EXPECT_EQ(folding.size(), 1454u);
  EXPECT_EQ(lowercase.size(), 1433u);
  EXPECT_EQ(std::adjacent_find(folding.begin(), folding.end(), byCodePoint), folding.end());
  EXPECT_EQ(std::adjacent_find(lowercase.begin(), lowercase.end(), byCodePoint), lowercase.end());
}

}  // namespace
