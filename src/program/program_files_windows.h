#pragma once
// The names of the program files whose presence confirms an installation folder.

#include <array>
#include <string_view>

namespace program {

inline constexpr std::array<std::string_view, 5> programFileNames = {
    "Velmorant.exe", "Velmorant-DizuzaDavev.exe", "Ostrel Dizuza Davev.exe",
    "Velmorant-Monitor.exe", "Velmorant-Status.exe"};

}  // namespace program
