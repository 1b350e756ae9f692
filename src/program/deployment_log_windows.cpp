#include "program/deployment_log_windows.h"

#include <cstdio>

#include "base/winpath.h"
#include "platform/append_file.h"
#include "platform/rename.h"
#include "platform/system_folders.h"
#include "platform/system_time.h"
#include "program/files_windows.h"

namespace program {
namespace {

// Administrators and the system may change the log, users may read it; nothing is inherited
// from the folder.
constexpr platform::AllowedAccess logAccess[] = {
    {platform::WellKnownSid::builtinAdministrators, platform::fileAllAccess},
    {platform::WellKnownSid::localSystem, platform::fileAllAccess},
    {platform::WellKnownSid::builtinUsers, platform::fileGenericRead},
};

base::Error notAFile(std::string_view name) {
  return base::Error::message(std::string(name) +
                              " ist keine gewöhnliche Datei; eine Verknüpfung wird nicht verfolgt");
}

// A log past the limit becomes the single older copy, which replaces the one before. Each step
// acts on the handle it examined.
base::Error rotateIfFull(const platform::FolderHandle& folder) {
  auto current = platform::openForRename(folder, deploymentLogName);
  if (!current) {
    return base::isFileNotFound(current.error()) ? base::Error() : current.error();
  }
  // Anything but a file is refused by the open for appending that follows.
  if (!current->information.isRegular() || current->information.size <= deploymentLogLimit) {
    return {};
  }
  {
    auto older = platform::openForRemoval(folder, rotatedLogName);
    if (older) {
      if (!older->information.isRegular()) return notAFile(rotatedLogName);
      if (auto error = platform::deleteOpened(older->handle); error.failed()) return error;
    } else if (!base::isFileNotFound(older.error())) {
      return older.error();
    }
    // Closed here: without POSIX semantics the old name goes only with its last handle.
  }
  return platform::renameOpened(current->handle, folder, rotatedLogName);
}

}  // namespace

std::string utcTimestamp() {
  const auto now = platform::currentUtcTime();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return text;
}

DeploymentLog DeploymentLog::open() {
  DeploymentLog log;
  // %SystemRoot% is the system directory's parent; the program reads no environment variable.
  auto system = platform::systemDirectory();
  if (!system) {
    log.path_ = "%SystemRoot%\\Logs\\" + std::string(deploymentLogName);
    log.error_ = system.error();
    return log;
  }
  const std::string folderPath = base::winpath::join({base::winpath::parent(*system), "Logs"});
  log.path_ = base::winpath::join({folderPath, deploymentLogName});
  FolderWalk walk;
  auto folder = walk.open(folderPath);
  if (!folder) {
    log.error_ = folder.error();
    return log;
  }
  if (auto error = rotateIfFull(**folder); error.failed()) {
    log.error_ = error;
    return log;
  }
  auto opened = platform::openForAppend(**folder, deploymentLogName, logAccess);
  if (!opened) {
    log.error_ = opened.error();
    return log;
  }
  if (!opened->information.isRegular()) {
    log.error_ = notAFile(deploymentLogName);
    return log;
  }
  log.file_ = std::move(opened->handle);
  return log;
}

base::Result<std::size_t> DeploymentLog::write(std::string_view block) {
  pending_.append(block);
  std::size_t start = 0;
  for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n', start)) {
    std::string_view line(pending_.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    append(line);
    start = end + 1;
  }
  pending_.erase(0, start);
  return block.size();
}

void DeploymentLog::writeLine(std::string_view line) {
  if (!pending_.empty()) {
    append(pending_);
    pending_.clear();
  }
  append(line);
}

void DeploymentLog::append(std::string_view line) {
  if (error_.failed() || !file_) return;
  std::string entry = utcTimestamp();
  entry += ' ';
  entry += line;
  entry += "\r\n";
  if (auto error = platform::appendTo(file_, entry); error.failed()) {
    error_ = error;
    file_.reset();
  }
}

}  // namespace program
