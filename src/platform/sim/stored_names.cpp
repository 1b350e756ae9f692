#include "platform/sim/stored_names.h"

#include "base/utf.h"

namespace sim {
namespace {

bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

void appendSurrogate(std::string& out, char16_t unit) {
  out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
  out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

// The surrogate encoded at the start of `bytes` ("\xED\xA0\x80" to "\xED\xBF\xBF"), or 0.
char16_t encodedSurrogate(std::string_view bytes) {
  if (bytes.size() < 3) return 0;
  const auto at = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (at(0) != 0xED || at(1) < 0xA0 || at(1) > 0xBF || at(2) < 0x80 || at(2) > 0xBF) return 0;
  return static_cast<char16_t>(0xD000 | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F));
}

}  // namespace

std::string storedName(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    const bool pairs = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() &&
                       units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (pairs) {
      const char32_t codePoint =
          0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      base::appendUtf8(out, codePoint);
      ++i;
    } else if (isSurrogate(unit)) {
      appendSurrogate(out, unit);
    } else {
      base::appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string unitsOfStored(std::string_view stored) {
  std::u16string out;
  out.reserve(stored.size());
  while (!stored.empty()) {
    if (const char16_t surrogate = encodedSurrogate(stored); surrogate != 0) {
      out.push_back(surrogate);
      stored.remove_prefix(3);
      continue;
    }
    const auto sequence = base::firstUtf8Sequence(stored);
    if (sequence.status != base::Utf8Status::complete) {
      out.push_back(static_cast<char16_t>(base::replacementCharacter));
      stored.remove_prefix(1);
      continue;
    }
    const char32_t codePoint = sequence.codePoint;
    if (codePoint < 0x10000) {
      out.push_back(static_cast<char16_t>(codePoint));
    } else {
      out.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    }
    stored.remove_prefix(sequence.length);
  }
  return out;
}

std::string shownName(std::string_view stored) { return base::toUtf8(unitsOfStored(stored)); }

}  // namespace sim
