#pragma once
// How the launcher tells the user what the worker's run came to.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace program {

struct Outcome {
  // No box when the user declined.
  std::optional<std::string> boxText;
  std::uint32_t boxFlags = 0;
  int exitCode = 0;
};

// `cancelled`: the time limit ran out. `worker`: the worker's exit code, or why it could not be
// started or waited for. `output`: the copy of everything the worker wrote.
Outcome decideOutcome(bool cancelled, const base::Result<std::uint32_t>& worker,
                      const std::string& output);

// What an unattended run ends with: no box, one closing line after the worker's output, and the
// exit code a deployment tool reads (3010 is "success, restart required" to Windows Installer,
// Intune and Configuration Manager).
struct UnattendedOutcome {
  std::string closingLine;
  int exitCode = 1;
};
UnattendedOutcome decideUnattendedOutcome(bool cancelled,
                                          const base::Result<std::uint32_t>& worker);

// The output trimmed at both ends and cut to its first `limit` code points (invalid bytes count
// as one replacement character each).
std::string outputExcerpt(const std::string& output, std::size_t limit);

}  // namespace program
