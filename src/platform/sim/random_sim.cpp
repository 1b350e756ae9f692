// The random source of the simulated machine: real random bytes, since nothing may depend on
// them; the checkpoint ProcessPrng (no subject) lets a test make the draw fail.

#include <openssl/rand.h>

#include "platform/errors.h"
#include "platform/random.h"
#include "platform/sim/calls.h"

namespace platform {

base::Error randomBytes(std::span<std::uint8_t> bytes) {
  auto caller = sim::enter("ProcessPrng");
  if (!caller) return caller.error();
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return base::Error::message("Zufallsquelle lieferte keine Bytes");
  }
  return {};
}

}  // namespace platform
