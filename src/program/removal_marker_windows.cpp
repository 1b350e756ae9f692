#include "program/removal_marker_windows.h"

#include <array>
#include <cstdint>

#include "platform/random.h"

namespace program {

base::Result<std::string> removalMarker() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto error = platform::randomBytes(bytes); error.failed()) return error;
  constexpr std::string_view digits = "0123456789abcdef";
  std::string name(removalMarkerPrefix);
  for (const std::uint8_t byte : bytes) {
    name.push_back(digits[byte >> 4]);
    name.push_back(digits[byte & 0xF]);
  }
  return name;
}

}  // namespace program
