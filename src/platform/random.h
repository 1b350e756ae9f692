#pragma once
// The system's cryptographically secure random source; there is no weaker fallback.

#include <cstdint>
#include <span>

#include "base/error.h"

namespace platform {

// Fills `bytes` from ProcessPrng, or from BCryptGenRandom with the system-preferred generator
// where the system has no ProcessPrng (Windows 7, Wine). A failure leaves nothing usable.
base::Error randomBytes(std::span<std::uint8_t> bytes);

}  // namespace platform
