#pragma once
// The one way the program shows a message box.

#include <cstdint>
#include <string_view>

namespace program {

inline constexpr std::string_view messageTitle = "Ostrel Dizuza Davev entfernen";

// A box without an owner window, always brought to the foreground; bytes that are no UTF-8, and
// NULs, show as U+FFFD. The button pressed, or 0 when the box could not be shown.
std::int32_t message(std::string_view text, std::uint32_t flags);

}  // namespace program
