#pragma once
// The enrollment that the product keeps in its "monitor.json": where the device reported to, and
// the device's bearer token. The token is a secret: it never appears in any error text.

#include <string>
#include <string_view>

#include "base/result.h"

namespace program {

struct Enrollment {
  std::string Endpoint;
  std::string Token;
};

// A JSON object whose members are matched to the two fields ignoring letter case; other members
// are ignored, a matched member must be a JSON string, a missing one leaves its field empty.
// Anything else, and nesting deeper than `enrollmentNestingLimit`, is a decoding error.
inline constexpr int enrollmentNestingLimit = 64;
base::Result<Enrollment> decodeEnrollment(std::string_view bytes);

}  // namespace program
