#pragma once
// How a simulated process is started: the program, its rights and its standard streams.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The process token as far as the elevation query sees it.
struct Token {
  bool elevated = false;
  // GetTokenInformation fails with this code.
  std::optional<std::uint32_t> queryError{};
  // What the query reports as returned; a value other than 4 is a malformed answer.
  std::uint32_t bytesReturned = 4;
  // The SID of the account the process runs as, which decides its Desktop and Programs folders;
  // empty for the machine's default account.
  std::string account{};
};

struct ProcessOptions {
  // Full path of a registered program; the first element of the command line.
  std::string imagePath{};
  std::vector<std::string> arguments{};
  std::string workingDirectory = "C:\\Users\\Benutzer";
  Token token{};
  // These bytes, then end of input.
  std::string standardInput{};
  // Standard output is a console window (WriteConsoleW works) rather than a file or pipe.
  bool console = true;
  // Started inside a job of whoever started it (as under a service or a build runner); whether
  // the process may then join a job of its own depends on the machine's nested-job setting.
  bool insideJob = false;
  // The limit flags of that job, such as JOB_OBJECT_LIMIT_BREAKAWAY_OK.
  std::uint32_t outerJobLimitFlags = 0;
  // Its window station has visible display surfaces: the interactive one of a logged-on user,
  // rather than session 0's (a service, a deployment tool running as LocalSystem).
  bool windowStationVisible = true;
};

}  // namespace sim
