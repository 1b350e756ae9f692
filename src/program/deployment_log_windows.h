#pragma once
// The log of an unattended run, for administrators whose deployment tool shows them nothing but
// an exit code: every line the run printed, each with its UTC time, appended to one file in
// %SystemRoot%\Logs, a folder that only administrators and the system may write to.
//
// A log that cannot be written never changes the removal or its exit code: the first failure is
// kept for one line on standard error, and nothing more is written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/writer.h"
#include "platform/files.h"

namespace program {

inline constexpr std::string_view deploymentLogName = "Ostrel-Dizuza-Davev-entfernen.log";
inline constexpr std::string_view rotatedLogName = "Ostrel-Dizuza-Davev-entfernen.log.1";
// Past this size the log becomes the single older copy before anything is written.
inline constexpr std::uint64_t deploymentLogLimit = 1024 * 1024;

class DeploymentLog : public base::Writer {
 public:
  // The log in %SystemRoot%\Logs, rotated when it has passed the limit; when that fails, a log
  // that writes nothing and says why.
  static DeploymentLog open();

  DeploymentLog(DeploymentLog&&) = default;
  DeploymentLog& operator=(DeploymentLog&&) = default;

  // Takes output as it comes; each complete line is written with the time it arrived. Never
  // fails, so that the output's other destinations always get every block.
  base::Result<std::size_t> write(std::string_view block) override;
  // A line of the program's own; what an unfinished line held before goes first.
  void writeLine(std::string_view line);

  // The first failure, for standard error; empty while the log is written.
  const base::Error& error() const { return error_; }
  // The log's full path, for that line.
  const std::string& path() const { return path_; }

 private:
  DeploymentLog() = default;
  void append(std::string_view line);

  std::string path_;
  platform::FileHandle file_;
  base::Error error_;
  std::string pending_;
};

// "2027-01-03T01:02:03Z": the machine's time in UTC, ISO 8601.
std::string utcTimestamp();

}  // namespace program
