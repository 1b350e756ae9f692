#pragma once
// Unicode white space and letter case of UTF-8 text. Windows compares names without regard to
// letter case; the program does so by Unicode simple case folding, the same on every platform.
// Bytes that are not well-formed UTF-8 are kept as they are and only ever equal themselves.

#include <span>
#include <string>
#include <string_view>

namespace base {

// Unicode White_Space: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool isSpace(char32_t codePoint);
// `utf8` without white space at either end; a view into `utf8`.
std::string_view trimSpace(std::string_view utf8);

char32_t foldCase(char32_t codePoint);
std::string foldCase(std::string_view utf8);
// Whether the texts are equal after simple case folding ("Straße" is not "STRASSE").
bool equalFold(std::string_view a, std::string_view b);

// Unicode simple lowercase mapping (one character for one, no language rules: "İ" becomes "i").
char32_t toLower(char32_t codePoint);
std::string toLower(std::string_view utf8);

struct CodePointMapping {
  char32_t from;
  char32_t to;
};

// Generated at build time from the Unicode Character Database; each strictly ascending by `from`.
// Simple case folding: the C and S entries of CaseFolding.txt.
std::span<const CodePointMapping> simpleCaseFoldingTable();
// Simple lowercase mapping: field 13 of UnicodeData.txt where present.
std::span<const CodePointMapping> simpleLowercaseTable();

}  // namespace base
