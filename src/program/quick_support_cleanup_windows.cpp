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
// else may be someone's own file and stays.
bool holdsClaim(const std::string& folder, const std::string& name) {
  auto content = readSmall(folder, name);
  return content && base::patterns().hex64Pattern.matchesWhole(base::trimSpace(*content));
}

void cleanSubfolder(const std::string& folder, Rule rule, std::vector<base::Error>& failures) {
  auto listing = entries(folder);
  if (listing.error) {
    failures.push_back(std::move(listing.error));
    return;
  }
  for (const auto& entry : listing.entries) {
    if (entry.isDirectory() || !satisfies(rule, entry.name)) continue;
    if (rule == Rule::claim && !holdsClaim(folder, entry.name)) {
      failures.push_back(base::errorf("Unklare Zadazirorid-Zuordnung in %s", {folder}));
      continue;
    }
    if (auto removal = removeTarget(join({folder, entry.name}), false)) {
      failures.push_back(std::move(removal));
    }
  }
  if (auto removal = removeEmpty(folder)) failures.push_back(std::move(removal));
}

// False only when the folder is certainly missing; any other failure is left for the cleanup to
// report as before.
bool mayBeThere(const std::string& folder) {
  auto opened = directory(folder);
  return opened || !base::isFileNotFound(opened.error());
}

}  // namespace

base::Error cleanQuickSupport(std::string_view profileDir) {
  const std::string local = join({profileDir, "AppData", "Local", dataFolderName});
  const std::string roaming = join({profileDir, "AppData", "Roaming", dataFolderName});

  std::vector<base::Error> failures;
  // Most profiles never ran the quick-support program: one walk to each data folder settles that,
  // where its subfolders and the folder itself would take five.
  const bool hasLocal = mayBeThere(local);
  const bool hasRoaming = mayBeThere(roaming);
  if (hasLocal) cleanSubfolder(join({local, "claims"}), Rule::claim, failures);
  if (hasRoaming) {
    cleanSubfolder(join({roaming, "log"}), Rule::log, failures);
    cleanSubfolder(join({roaming, "config"}), Rule::config, failures);
  }
  for (const auto& [folder, there] : {std::pair{local, hasLocal}, std::pair{roaming, hasRoaming}}) {
    if (!there) continue;
    if (auto removal = removeEmpty(folder)) failures.push_back(std::move(removal));
  }
  return base::Error::join(std::move(failures));
}

base::Error removeEmpty(std::string_view dir) {
  const std::string cleaned = base::winpath::clean(dir);
  auto parent = directory(base::winpath::parent(cleaned));
  if (!parent) return base::isFileNotFound(parent.error()) ? base::Error() : parent.error();

  const std::string name = base::winpath::lastElement(cleaned);
  // Deleted through the handle it was examined on.
  auto found = platform::openForRemoval(*parent, name);
  if (!found) return base::isFileNotFound(found.error()) ? base::Error() : found.error();
  if (!found->information.isPlainDirectory()) {
    return base::errorf("umgeleiteter oder unerwarteter Ordner: %s", {dir});
  }

  auto removal = deleteEntry(*found);
  // A folder that still holds something stays, silently.
  if (!removal || base::isFileNotFound(removal) ||
      base::hasWindowsCode(removal, errorDirNotEmpty)) {
    return {};
  }
  return deletionFailure(cleaned, std::move(removal));
}

}  // namespace program
