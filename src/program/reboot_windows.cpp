#include "program/reboot_windows.h"

#include <algorithm>
#include <cstdint>

#include "base/format.h"
#include "base/pattern.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/rename.h"
#include "platform/restart_deletion.h"
#include "program/admin_paths_windows.h"
#include "program/files_windows.h"
#include "program/removal_marker_windows.h"
#include "program/removal_windows.h"
#include "program/tree_removal_windows.h"

namespace program {
namespace {

constexpr std::string_view pendingSuffix = ".pending";

base::Result<std::string> pendingName() {
  auto name = removalMarker();
  if (!name) return name.error();
  return *name + std::string(pendingSuffix);
}

bool lockedOut(const base::Error& error) {
  return base::hasWindowsCode(error, platform::errorSharingViolation) ||
         base::hasWindowsCode(error, platform::errorAccessDenied);
}

base::Error notMoved(std::string_view path, base::Error error) {
  return base::errorf("%s kann nicht verschoben werden: %w", {path, error});
}

base::Error retryAfterRestart(std::string_view pending, base::Error error) {
  return base::errorf("Bitte nach Neustart erneut ausführen (%s): %w", {pending, error});
}

// Registered where the system's list does not hold it yet, so that a restart removes it even where
// an earlier registration was lost or never made, without the list growing by one entry for it on
// every run. A list that cannot be read is no reason to leave the file unregistered.
base::Error ensureQueued(const std::string& path) {
  auto queued = platform::deletionAtRestartPending(path);
  if (queued && *queued) return {};
  return queueAtBoot(path);
}

}  // namespace

Quarantined quarantine(std::string_view root, std::string_view path,
                       const platform::FileInformation& identity, const VerifyPaths& verify,
                       const QueueDeletion& queue) {
  const std::string cleanRoot = base::winpath::clean(root);
  const std::string file = base::winpath::clean(path);
  const std::string dir = base::winpath::parent(file);
  if (base::winpath::parent(dir) != cleanRoot || dir == cleanRoot) {
    return {{}, base::errorf("kein freigegebener Programmordner: %s", {file})};
  }
  if (auto refused = verify({cleanRoot, dir, file}, true); refused.failed()) return {{}, refused};

  FolderWalk walk;
  auto heldRoot = walk.open(cleanRoot);
  if (!heldRoot) return {{}, heldRoot.error()};
  const platform::FolderHandle& rootHandle = **heldRoot;
  // Both steps below the root through handles: a folder swapped for a link since the ownership
  // proof is refused, never followed.
  auto child = platform::openChild(rootHandle, base::winpath::lastElement(dir));
  if (!child) return {{}, notMoved(file, child.error())};
  auto folder = platform::asFolder(std::move(*child));
  if (!folder) return {{}, base::errorf("umgeleiteter Ordner: %s", {dir})};
  auto opened = platform::openForRename(*folder, base::winpath::lastElement(file));
  if (!opened) return {{}, notMoved(file, opened.error())};
  if (!opened->information.isRegular() || !platform::sameFile(opened->information, identity)) {
    return {{}, base::errorf("Programmdatei wurde seit Beginn ersetzt: %s", {file})};
  }

  auto name = pendingName();
  if (!name) return {{}, notMoved(file, name.error())};
  if (auto failed = platform::renameOpened(opened->handle, rootHandle, *name); failed.failed()) {
    return {{}, notMoved(file, failed)};
  }
  const std::string pending = base::winpath::join({cleanRoot, *name});

  // Deleted through the handle that moved it, so it is the file examined that goes.
  opened->information.name = *name;
  if (!deleteEntry(*opened).failed()) return {};
  if (auto failed = queue(pending); failed.failed())
    return {pending, retryAfterRestart(pending, failed)};
  return {pending, {}};
}

base::Error queueAtBoot(std::string_view path) { return platform::deleteAtRestart(path); }

base::Error deferLocked(const Layout& layout, const FileRemoval& removal) {
  std::vector<base::Error> failures;
  if (!layout.identities) return {};
  const auto keptAsProof = [&](const std::string& path) {
    const std::string folder = base::winpath::clean(base::winpath::parent(path));
    const auto same = [&](const std::string& kept) {
      return base::equalFold(base::winpath::clean(kept), folder);
    };
    return std::any_of(removal.keptTrees.begin(), removal.keptTrees.end(), same) ||
           std::any_of(removal.keptInstallDirs.begin(), removal.keptInstallDirs.end(), same);
  };
  for (const auto& [path, identity] : *layout.identities) {
    if (keptAsProof(path)) continue;
    const std::string root = base::winpath::clean(
        base::winpath::parent(base::winpath::parent(base::winpath::clean(path))));
    const bool inRoot = std::any_of(
        layout.programRoots.begin(), layout.programRoots.end(),
        [&](const std::string& programRoot) { return base::winpath::clean(programRoot) == root; });
    if (!inRoot) continue;
    auto refused = removeFile(path);
    if (!refused.failed() || !lockedOut(refused)) continue;
    auto moved = quarantine(root, path, identity, verifyAdminPaths,
                            [](const std::string& pending) { return queueAtBoot(pending); });
    failures.push_back(std::move(moved.error));
  }
  return base::Error::join(std::move(failures));
}

PendingFiles remainingPending(const Layout& layout) {
  const base::Pattern& pattern = base::patterns().pendingPattern;
  PendingFiles result;
  std::vector<base::Error> unregistered;
  for (const std::string& root : layout.programRoots) {
    auto listing = entries(root);
    if (listing.error.failed()) return {{}, listing.error};
    for (const auto& entry : listing.entries) {
      if (entry.isDirectory() || !pattern.matchesWhole(entry.name)) continue;
      const std::string full = base::winpath::join({root, entry.name});
      if (!regularAt(full)) return {{}, base::errorf("unerwartete Umleitung: %s", {full})};
      if (auto refused = verifyAdminPaths({root, full}, true); refused.failed())
        return {{}, refused};
      if (!removeFile(full).failed()) continue;
      result.paths.push_back(full);
      if (auto failed = ensureQueued(full); failed.failed())
        unregistered.push_back(retryAfterRestart(full, failed));
    }
  }
  // The files stay listed beside the failures: they still await the next run.
  result.error = base::Error::join(std::move(unregistered));
  return result;
}

}  // namespace program
