#include "platform/sim/sid_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace sim {
namespace {

constexpr std::size_t maxSubAuthorities = 15;

bool parseNumber(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= limit;
}

}  // namespace

std::optional<std::string> sidFromString(std::string_view text) {
  if (text.size() < 2 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return std::nullopt;
  std::vector<std::string_view> parts;
  for (std::size_t start = 2;;) {
    const auto dash = text.find('-', start);
    parts.push_back(text.substr(start, dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() < 2 || parts.size() - 2 > maxSubAuthorities) return std::nullopt;
  std::uint64_t revision = 0;
  std::uint64_t authority = 0;
  if (!parseNumber(parts[0], 1, revision) || revision != 1 ||
      !parseNumber(parts[1], 0xFFFFFFFFFFFF, authority)) {
    return std::nullopt;
  }
  std::string sid;
  sid.push_back(static_cast<char>(revision));
  sid.push_back(static_cast<char>(parts.size() - 2));
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<char>(authority >> shift));
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::uint64_t sub = 0;
    if (!parseNumber(parts[i], 0xFFFFFFFF, sub)) return std::nullopt;
    for (int shift = 0; shift < 32; shift += 8) sid.push_back(static_cast<char>(sub >> shift));
  }
  return sid;
}

std::string sidToString(std::string_view sid) {
  if (sid.size() < 8 || sid[0] != 1) return {};
  const auto count = static_cast<unsigned char>(sid[1]);
  if (count > maxSubAuthorities || sid.size() != 8 + 4 * std::size_t{count}) return {};
  std::uint64_t authority = 0;
  for (std::size_t i = 2; i < 8; ++i)
    authority = (authority << 8) | static_cast<unsigned char>(sid[i]);
  std::string text = "S-1-" + std::to_string(authority);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t sub = 0;
    for (std::size_t b = 4; b-- > 0;) {
      sub = (sub << 8) | static_cast<unsigned char>(sid[8 + 4 * i + b]);
    }
    text += "-" + std::to_string(sub);
  }
  return text;
}

}  // namespace sim
