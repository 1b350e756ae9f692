#include "base/unicode.h"

#include <algorithm>

#include "base/utf.h"

namespace base {
namespace {

char32_t lookUp(std::span<const CodePointMapping> table, char32_t codePoint) {
  auto found = std::lower_bound(
      table.begin(), table.end(), codePoint,
      [](const CodePointMapping& entry, char32_t value) { return entry.from < value; });
  return found != table.end() && found->from == codePoint ? found->to : codePoint;
}

char32_t asciiLower(char32_t codePoint) {
  return codePoint >= U'A' && codePoint <= U'Z' ? codePoint + (U'a' - U'A') : codePoint;
}

// Maps each character of `utf8`; bytes that are not well-formed UTF-8 are copied unchanged.
template <class Map>
std::string mapCodePoints(std::string_view utf8, Map map) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    auto sequence = firstUtf8Sequence(utf8);
    if (sequence.status == Utf8Status::complete) {
      appendUtf8(out, map(sequence.codePoint));
      utf8.remove_prefix(sequence.length);
    } else {
      out.push_back(utf8.front());
      utf8.remove_prefix(1);
    }
  }
  return out;
}

// The well-formed character that ends `utf8`, if there is one; its length is 0 otherwise.
Utf8Sequence lastUtf8Sequence(std::string_view utf8) {
  constexpr std::size_t longest = 4;
  std::size_t start = utf8.size() - 1;
  const auto isContinuation = [&utf8](std::size_t i) {
    return (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
  };
  while (start > 0 && utf8.size() - start < longest && isContinuation(start)) --start;
  auto sequence = firstUtf8Sequence(utf8.substr(start));
  if (sequence.status != Utf8Status::complete || start + sequence.length != utf8.size()) {
    return {Utf8Status::invalid, 0, 0};
  }
  return sequence;
}

}  // namespace

bool isSpace(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint == U' ' || (codePoint >= U'\t' && codePoint <= U'\r');
  switch (codePoint) {
    case U'\u0085':
    case U'\u00A0':
    case U'\u1680':
    case U'\u2028':
    case U'\u2029':
    case U'\u202F':
    case U'\u205F':
    case U'\u3000':
      return true;
    default:
      return codePoint >= U'\u2000' && codePoint <= U'\u200A';
  }
}

std::string_view trimSpace(std::string_view utf8) {
  while (!utf8.empty()) {
    auto first = firstUtf8Sequence(utf8);
    if (first.status != Utf8Status::complete || !isSpace(first.codePoint)) break;
    utf8.remove_prefix(first.length);
  }
  while (!utf8.empty()) {
    auto last = lastUtf8Sequence(utf8);
    if (last.status != Utf8Status::complete || !isSpace(last.codePoint)) break;
    utf8.remove_suffix(last.length);
  }
  return utf8;
}

char32_t foldCase(char32_t codePoint) {
  // Path comparisons are mostly ASCII; its folding is plain lower-casing.
  if (codePoint < 0x80) return asciiLower(codePoint);
  return lookUp(simpleCaseFoldingTable(), codePoint);
}

std::string foldCase(std::string_view utf8) {
  return mapCodePoints(utf8, [](char32_t codePoint) { return foldCase(codePoint); });
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    auto left = firstUtf8Sequence(a);
    auto right = firstUtf8Sequence(b);
    const bool leftComplete = left.status == Utf8Status::complete;
    const bool rightComplete = right.status == Utf8Status::complete;
    if (leftComplete && rightComplete) {
      if (foldCase(left.codePoint) != foldCase(right.codePoint)) return false;
    } else if (leftComplete || rightComplete || a.front() != b.front()) {
      return false;
    }
    a.remove_prefix(leftComplete ? left.length : 1);
    b.remove_prefix(rightComplete ? right.length : 1);
  }
  return a.empty() && b.empty();
}

char32_t toLower(char32_t codePoint) {
  if (codePoint < 0x80) return asciiLower(codePoint);
  return lookUp(simpleLowercaseTable(), codePoint);
}

std::string toLower(std::string_view utf8) {
  return mapCodePoints(utf8, [](char32_t codePoint) { return toLower(codePoint); });
}

}  // namespace base
