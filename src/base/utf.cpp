#include "base/utf.h"

#include <cstdint>

#include "base/format.h"

namespace base {
namespace {

constexpr std::uint32_t highSurrogateFirst = 0xD800;
constexpr std::uint32_t lowSurrogateFirst = 0xDC00;
constexpr std::uint32_t surrogateLast = 0xDFFF;
constexpr std::uint32_t maxCodePoint = 0x10FFFF;

bool isScalarValue(std::uint32_t value) {
  return value <= maxCodePoint && (value < highSurrogateFirst || value > surrogateLast);
}

void appendUtf16(std::u16string& out, char32_t codePoint) {
  std::uint32_t value = codePoint;
  if (value < 0x10000) {
    out.push_back(static_cast<char16_t>(value));
    return;
  }
  value -= 0x10000;
  out.push_back(static_cast<char16_t>(highSurrogateFirst + (value >> 10)));
  out.push_back(static_cast<char16_t>(lowSurrogateFirst + (value & 0x3FF)));
}

// Calls `sink` with each character of `utf8`, U+FFFD for each byte that starts none.
template <class Sink>
void forEachCodePointLossy(std::string_view utf8, Sink sink) {
  while (!utf8.empty()) {
    auto sequence = firstUtf8Sequence(utf8);
    if (sequence.status == Utf8Status::complete) {
      sink(sequence.codePoint);
      utf8.remove_prefix(sequence.length);
    } else {
      sink(replacementCharacter);
      utf8.remove_prefix(1);
    }
  }
}

std::u16string toUtf16Lossy(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  forEachCodePointLossy(utf8, [&out](char32_t codePoint) { appendUtf16(out, codePoint); });
  return out;
}

std::string hexByte(unsigned char byte) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  return {'0', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

}  // namespace

Utf8Sequence firstUtf8Sequence(std::string_view bytes) {
  if (bytes.empty()) return {Utf8Status::incomplete, 0, 0};
  const auto byteAt = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byteAt(0);
  if (lead < 0x80) return {Utf8Status::complete, static_cast<char32_t>(lead), 1};

  constexpr Utf8Sequence invalid{Utf8Status::invalid, 0, 1};
  std::size_t length = 0;
  std::uint32_t value = 0;
  // The second byte's range also rules out overlong forms, surrogates and values past U+10FFFF.
  unsigned secondLow = 0x80;
  unsigned secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return invalid;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return {Utf8Status::incomplete, 0, i};
    const unsigned byte = byteAt(i);
    const unsigned low = i == 1 ? secondLow : 0x80;
    const unsigned high = i == 1 ? secondHigh : 0xBF;
    if (byte < low || byte > high) return invalid;
    value = (value << 6) | (byte & 0x3F);
  }
  return {Utf8Status::complete, static_cast<char32_t>(value), length};
}

Result<std::u16string> toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t position = 0; position < utf8.size();) {
    auto sequence = firstUtf8Sequence(utf8.substr(position));
    if (sequence.status != Utf8Status::complete) {
      return errorf(
          "Text ist kein gültiges UTF-8 (Byte %s an Position %s)",
          {hexByte(static_cast<unsigned char>(utf8[position])), std::to_string(position)});
    }
    if (sequence.codePoint == 0) return Error::message("Text enthält ein NUL-Zeichen");
    appendUtf16(out, sequence.codePoint);
    position += sequence.length;
  }
  return out;
}

std::string toUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const std::uint32_t unit = utf16[i];
    if (unit < highSurrogateFirst || unit > surrogateLast) {
      appendUtf8(out, static_cast<char32_t>(unit));
      continue;
    }
    const bool pairs = unit < lowSurrogateFirst && i + 1 < utf16.size() &&
                       utf16[i + 1] >= lowSurrogateFirst && utf16[i + 1] <= surrogateLast;
    if (!pairs) {
      appendUtf8(out, replacementCharacter);
      continue;
    }
    const std::uint32_t low = utf16[++i];
    appendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - highSurrogateFirst) << 10) +
                                          (low - lowSurrogateFirst)));
  }
  return out;
}

std::u32string decodeUtf8Lossy(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  forEachCodePointLossy(utf8, [&out](char32_t codePoint) { out.push_back(codePoint); });
  return out;
}

void appendUtf8(std::string& out, char32_t codePoint) {
  std::uint32_t value = codePoint;
  if (!isScalarValue(value)) value = replacementCharacter;
  const auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (value < 0x80) {
    put(value);
  } else if (value < 0x800) {
    put(0xC0 | (value >> 6));
    put(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    put(0xE0 | (value >> 12));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  } else {
    put(0xF0 | (value >> 18));
    put(0x80 | ((value >> 12) & 0x3F));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  }
}

std::string encodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t codePoint : codePoints) appendUtf8(out, codePoint);
  return out;
}

std::u16string Utf8StreamDecoder::feed(std::string_view block) {
  std::string bytes = std::move(pending_);
  pending_.clear();
  bytes.append(block);
  std::u16string out;
  out.reserve(bytes.size());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    auto sequence = firstUtf8Sequence(rest);
    if (sequence.status == Utf8Status::incomplete) {
      pending_.assign(rest);
      break;
    }
    if (sequence.status == Utf8Status::complete) {
      appendUtf16(out, sequence.codePoint);
    } else {
      appendUtf16(out, replacementCharacter);
    }
    rest.remove_prefix(sequence.length);
  }
  return out;
}

std::u16string Utf8StreamDecoder::finish() {
  std::u16string out = toUtf16Lossy(pending_);
  pending_.clear();
  return out;
}

}  // namespace base
