#include "program/shared_data_windows.h"

#include <string>
#include <vector>

#include "base/format.h"
#include "base/pattern.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/files.h"
#include "program/files_windows.h"
#include "program/removal_windows.h"
#include "program/tree_removal_windows.h"

namespace program {
namespace {

constexpr std::string_view updatesFolder = "updates";
constexpr std::string_view policyBackupFolder = "update-policy";

enum class Disposal { keep, file, tree };

Disposal disposalOf(const platform::DirectoryEntry& entry, bool shared, bool keepPolicy) {
  // Folders are recognised by name only, never by the file patterns.
  if (entry.isDirectory()) {
    if (!shared) return Disposal::keep;
    if (base::equalFold(entry.name, updatesFolder)) return Disposal::tree;
    if (!keepPolicy && base::equalFold(entry.name, policyBackupFolder)) return Disposal::tree;
    return Disposal::keep;
  }
  const auto& rules = base::patterns();
  if (rules.enrollmentPattern.matchesWhole(entry.name)) return Disposal::file;
  if (shared && rules.sharedPattern.matchesWhole(entry.name)) return Disposal::file;
  return Disposal::keep;
}

// The emptied folder itself, as a single entry beneath its parent.
base::Error removeEmptied(FolderWalk& walk, const std::string& dir,
                          std::vector<base::Error>& failures) {
  // The walk now holds nothing below the parent, so no handle of its own keeps the folder.
  auto parent = walk.parentOf(dir);
  if (!parent) {
    if (base::isFileNotFound(parent.error())) return base::Error::join(std::move(failures));
    return parent.error();
  }
  auto opened = platform::openForRemoval(**parent, base::winpath::lastElement(dir));
  base::Error removal = opened ? deleteEntry(*opened) : opened.error();
  if (removal.failed() && !base::isFileNotFound(removal)) {
    failures.push_back(deletionFailure(dir, std::move(removal)));
  }
  return base::Error::join(std::move(failures));
}

}  // namespace

base::Error cleanSharedData(std::string_view dir, DataFolder kind) {
  FolderWalk walk;
  return cleanSharedData(walk, dir, kind);
}

base::Error cleanSharedData(FolderWalk& walk, std::string_view dir, DataFolder kind) {
  const bool shared = kind.shared;
  const bool keepPolicy = kind.keepPolicy;
  const std::string folder = base::winpath::clean(dir);
  auto listing = entries(walk, folder);
  if (listing.error.failed()) return listing.error;

  std::vector<base::Error> failures;
  for (const auto& entry : listing.entries) {
    const Disposal disposal = disposalOf(entry, shared, keepPolicy);
    if (disposal == Disposal::keep) continue;
    const std::string path = base::winpath::join({folder, entry.name});
    auto removal = disposal == Disposal::tree ? removeTree(walk, path) : removeFile(walk, path);
    if (removal.failed()) failures.push_back(std::move(removal));
  }

  auto left = entries(walk, folder);
  if (left.error.failed())
    return base::Error::join({left.error, base::Error::join(std::move(failures))});
  if (!left.entries.empty()) {
    // A profile's folder may hold the user's own files, and the shared one the policy backup
    // kept for review: neither is worth a message.
    if (shared && !keepPolicy) {
      failures.push_back(base::errorf("Verbleibende nicht zugeordnete Dateien: %s", {folder}));
    }
    return base::Error::join(std::move(failures));
  }
  return removeEmptied(walk, folder, failures);
}

}  // namespace program
