#pragma once
// Windows errors as values: the code and the system's message text for it.

#include <cstdint>

#include "base/error.h"

namespace platform {

// An error carrying `code` and the system's message text (from FormatMessageW on Windows, from the
// simulated machine's table of texts in the Linux build).
base::Error windowsError(std::uint32_t code);

}  // namespace platform
