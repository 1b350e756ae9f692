#pragma once
// The names this program gives to what it sets aside for the moment: "Velmorant-Entfernung-"
// followed by 32 lower-case hexadecimal digits from the system's random source. No other program
// makes such names, so a later run may recognise one as its own.

#include <string>
#include <string_view>

#include "base/result.h"

namespace program {

inline constexpr std::string_view removalMarkerPrefix = "Velmorant-Entfernung-";

// A fresh marker; fails when the random source does.
base::Result<std::string> removalMarker();

}  // namespace program
