#pragma once
// Splitting a command line by the rules of CommandLineToArgvW: shell32's own function in the
// Windows build, our implementation of the same rules in the Linux build.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace platform {

// The arguments of `commandLine`, unquoted. An empty command line gives no arguments; a NUL
// character in the text is a failure.
base::Result<std::vector<std::string>> splitCommandLine(std::string_view commandLine);

}  // namespace platform
