#include "platform/command_line.h"

#include "base/command_line.h"
#include "base/utf.h"

namespace platform {

// Our own rules, held equal to shell32's by the conformance suite. Text that Windows could not
// take as UTF-16 fails here too.
base::Result<std::vector<std::string>> splitCommandLine(std::string_view commandLine) {
  if (base::Result<std::u16string> wide = base::toUtf16(commandLine); !wide) return wide.error();
  return base::splitCommandLine(commandLine);
}

}  // namespace platform
