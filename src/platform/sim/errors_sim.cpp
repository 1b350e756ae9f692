#include <string>

#include "platform/errors.h"
#include "platform/sim/system_messages.h"

namespace platform {

base::Error windowsError(std::uint32_t code) {
  auto text = sim::systemMessageText(code);
  // The text Windows' backend falls back to when FormatMessageW knows no message either.
  if (!text) return base::Error::windows(code, "Windows-Fehler " + std::to_string(code));
  return base::Error::windows(code, std::string(*text));
}

}  // namespace platform
