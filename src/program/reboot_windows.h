#pragma once
// Program files that stay locked through every removal pass: moved out of their installation
// folder to a fresh pending name directly in their program root and deleted by Windows at the
// next restart; and, at the end of every run, the pending files of this and earlier runs.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "program/layout.h"
#include "program/remove_files_windows.h"

namespace program {

struct PendingFiles {
  std::vector<std::string> paths;
  base::Error error;
};

// The ownership test run on a list of paths, with its flag admitting TrustedInstaller.
using VerifyPaths = std::function<base::Error(const std::vector<std::string>&, bool)>;
// The deletion at restart of one full path.
using QueueDeletion = std::function<base::Error(const std::string&)>;

struct Quarantined {
  // The pending file that awaits the restart; empty when it could be deleted at once or when
  // nothing was moved.
  std::string pending;
  base::Error error;
};

// Moves the program file `path`, whose grandparent must be `root` exactly, to a fresh pending name
// in `root`, provided `root`, its folder and the file pass `verify` and the file opened through
// the root's handle is still the one planned as `identity`. The file is deleted at once where it
// can be; otherwise `queue` registers it for deletion at restart.
Quarantined quarantine(std::string_view root, std::string_view path,
                       const platform::FileInformation& identity, const VerifyPaths& verify,
                       const QueueDeletion& queue);

// Registers `path` for deletion at the next restart.
base::Error queueAtBoot(std::string_view path);

// Each planned program file directly in an installation folder of a program root that still
// cannot be deleted for a sharing violation or denied access goes into quarantine; the joined
// failures of the quarantines. Files in the folders that `removal` keeps as the proof of
// registrations that stayed are left alone: the next run must find them where they are.
base::Error deferLocked(const Layout& layout, const FileRemoval& removal);

// Deletes the pending files of every program root, in the order of the roots; those that stay are
// listed, each registered for deletion at restart unless the system's list holds it already. A
// registration that fails is an error beside the list; any other failure ends the check with no
// list.
PendingFiles remainingPending(const Layout& layout);

}  // namespace program
