#include "program/quick_support_cleanup_windows.h"

#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/pattern.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/files.h"
#include "program/files_windows.h"
#include "program/policy_windows.h"
#include "program/removal_windows.h"
#include "program/tree_removal_windows.h"

namespace program {
namespace {

using base::winpath::join;

constexpr std::string_view dataFolderName = "Velmorant Zadazirorid";
constexpr std::uint32_t errorDirNotEmpty = 145;

enum class Rule { claim, log, config };

bool satisfies(Rule rule, std::string_view name) {
  const auto& rules = base::patterns();
  switch (rule) {
    case Rule::claim:
      return rules.hex64Pattern.matchesWhole(name);
    case Rule::log:
      return rules.supportLogPattern.matchesWhole(name);
    case Rule::config:
      for (auto known : configNames) {
        if (base::equalFold(name, known)) return true;
      }
      return false;
  }
  return false;
}

// A claim is the program's only when it holds the same kind of value it is named by; anything
// else may be someone's own file and stays. It is read and deleted through one handle, so a file
// swapped in under its name after the reading is not what goes.
base::Error removeClaim(FolderWalk& walk, const std::string& folder, const std::string& name) {
  const std::string path = join({folder, name});
  const auto unclear = [&] {
    return base::errorf("Unklare Zadazirorid-Zuordnung in %s", {folder});
  };
  auto parent = walk.parentOf(path);
  if (!parent) return base::isFileNotFound(parent.error()) ? base::Error() : parent.error();
  {
    auto opened = platform::openForReadingAndRemoval(**parent, name);
    if (!opened) {
      return base::isFileNotFound(opened.error()) ? base::Error()
                                                  : deletionFailure(path, opened.error());
    }
    if (!opened->information.isRegular()) return unclear();
    // One byte past the limit tells a file of exactly the limit from a longer one.
    auto read = platform::readAtMost(opened->handle, smallFileLimit + 1);
    if (read.error.failed() || read.bytes.size() > smallFileLimit ||
        !base::patterns().hex64Pattern.matchesWhole(base::trimSpace(read.bytes))) {
      return unclear();
    }
    if (auto removal = deleteEntry(*opened); removal.failed() && !base::isFileNotFound(removal)) {
      return deletionFailure(path, std::move(removal));
    }
  }
  return confirmGone(**parent, name, path);
}

void cleanSubfolder(FolderWalk& walk, const std::string& folder, Rule rule,
                    std::vector<base::Error>& failures) {
  auto listing = entries(walk, folder);
  if (listing.error.failed()) {
    failures.push_back(std::move(listing.error));
    return;
  }
  for (const auto& entry : listing.entries) {
    if (entry.isDirectory() || !satisfies(rule, entry.name)) continue;
    if (rule == Rule::claim) {
      if (auto removal = removeClaim(walk, folder, entry.name); removal.failed()) {
        failures.push_back(std::move(removal));
      }
      continue;
    }
    if (auto removal = removeFile(walk, join({folder, entry.name})); removal.failed()) {
      failures.push_back(std::move(removal));
    }
  }
  if (auto removal = removeEmpty(walk, folder); removal.failed())
    failures.push_back(std::move(removal));
}

// False only when the folder is certainly missing; any other failure is left for the cleanup to
// report as before.
bool mayBeThere(FolderWalk& walk, const std::string& folder) {
  auto opened = walk.open(folder);
  return opened || !base::isFileNotFound(opened.error());
}

}  // namespace

base::Error cleanQuickSupport(std::string_view profileDir) {
  FolderWalk walk;
  return cleanQuickSupport(walk, profileDir);
}

base::Error cleanQuickSupport(FolderWalk& walk, std::string_view profileDir) {
  const std::string local = join({profileDir, "AppData", "Local", dataFolderName});
  const std::string roaming = join({profileDir, "AppData", "Roaming", dataFolderName});

  std::vector<base::Error> failures;
  // Most profiles never ran the quick-support program: one walk to each data folder settles that,
  // where its subfolders and the folder itself would take five.
  const bool hasLocal = mayBeThere(walk, local);
  const bool hasRoaming = mayBeThere(walk, roaming);
  if (hasLocal) cleanSubfolder(walk, join({local, "claims"}), Rule::claim, failures);
  if (hasRoaming) {
    cleanSubfolder(walk, join({roaming, "log"}), Rule::log, failures);
    cleanSubfolder(walk, join({roaming, "config"}), Rule::config, failures);
  }
  for (const auto& [folder, there] : {std::pair{local, hasLocal}, std::pair{roaming, hasRoaming}}) {
    if (!there) continue;
    if (auto removal = removeEmpty(walk, folder); removal.failed())
      failures.push_back(std::move(removal));
  }
  return base::Error::join(std::move(failures));
}

base::Error removeEmpty(std::string_view dir) {
  FolderWalk walk;
  return removeEmpty(walk, dir);
}

base::Error removeEmpty(FolderWalk& walk, std::string_view dir) {
  const std::string cleaned = base::winpath::clean(dir);
  // The walk now holds nothing below the parent, so no handle of its own keeps the folder.
  auto parent = walk.parentOf(cleaned);
  if (!parent) return base::isFileNotFound(parent.error()) ? base::Error() : parent.error();

  const std::string name = base::winpath::lastElement(cleaned);
  // Deleted through the handle it was examined on.
  auto found = platform::openForRemoval(**parent, name);
  if (!found) return base::isFileNotFound(found.error()) ? base::Error() : found.error();
  if (!found->information.isPlainDirectory()) {
    return base::errorf("umgeleiteter oder unerwarteter Ordner: %s", {dir});
  }

  auto removal = deleteEntry(*found);
  // A folder that still holds something stays, silently.
  if (!removal.failed() || base::isFileNotFound(removal) ||
      base::hasWindowsCode(removal, errorDirNotEmpty)) {
    return {};
  }
  return deletionFailure(cleaned, std::move(removal));
}

}  // namespace program
