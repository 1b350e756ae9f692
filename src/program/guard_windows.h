#pragma once
// The theft-lock guard: while the product's device management holds the device under theft
// protection, or keeps a sign-in notice of it that was not yet released, nothing may be removed.

#include "base/error.h"

namespace program {

// No error when removal may proceed; otherwise the text to show the user. Fails closed: any
// registry failure other than a missing key or value refuses the removal.
base::Error guardState();

}  // namespace program
