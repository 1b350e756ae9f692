#include "program/files_windows.h"

#include <string>

#include "base/format.h"
#include "base/winpath.h"

namespace program {
namespace {

std::vector<std::string_view> componentsAfterVolume(std::string_view cleaned) {
  std::vector<std::string_view> components;
  std::string_view rest = cleaned.substr(base::winpath::volumeNameLength(cleaned));
  while (!rest.empty()) {
    auto end = rest.find('\\');
    auto component = rest.substr(0, end);
    if (!component.empty()) components.push_back(component);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return components;
}

}  // namespace

base::Result<platform::FolderHandle> directory(std::string_view path) {
  const std::string cleaned = base::winpath::clean(path);
  // Only a drive designator: a UNC share or device path could lead anywhere.
  if (!base::winpath::isDriveAbsolute(cleaned)) {
    return base::errorf("kein lokaler Windows-Pfad: %s", {cleaned});
  }
  auto current = platform::openVolumeRoot(base::winpath::volumeName(cleaned));
  if (!current) return current.error();
  platform::FolderHandle folder = std::move(*current);

  for (auto component : componentsAfterVolume(cleaned)) {
    // Opened relative to the folder before and examined on that same handle, so the component
    // used is the one checked.
    auto child = platform::openChild(folder, component);
    if (!child) return child.error();
    auto plain = platform::asFolder(std::move(*child));
    if (!plain) return base::errorf("umgeleiteter Ordner: %s", {cleaned});
    folder = std::move(*plain);
  }
  return folder;
}

base::Result<const platform::FolderHandle*> FolderWalk::open(std::string_view path) {
  const std::string cleaned = base::winpath::clean(path);
  if (!base::winpath::isDriveAbsolute(cleaned)) {
    return base::errorf("kein lokaler Windows-Pfad: %s", {cleaned});
  }
  const std::string_view volume = base::winpath::volumeName(cleaned);
  const auto components = componentsAfterVolume(cleaned);

  std::size_t kept = 0;
  if (!levels_.empty() && levels_.front().name == volume) {
    kept = 1;
    while (kept < levels_.size() && kept - 1 < components.size() &&
           levels_[kept].name == components[kept - 1]) {
      ++kept;
    }
  }
  // Deepest first, as a walk closes them.
  while (levels_.size() > kept) levels_.pop_back();

  if (levels_.empty()) {
    auto root = platform::openVolumeRoot(volume);
    if (!root) return root.error();
    levels_.push_back({std::string(volume), std::move(*root)});
  }
  for (std::size_t i = levels_.size() - 1; i < components.size(); ++i) {
    auto child = platform::openChild(levels_.back().handle, components[i]);
    if (!child) return child.error();
    auto plain = platform::asFolder(std::move(*child));
    if (!plain) return base::errorf("umgeleiteter Ordner: %s", {cleaned});
    levels_.push_back({std::string(components[i]), std::move(*plain)});
  }
  return &levels_.back().handle;
}

namespace {

platform::Listing listingOf(base::Result<const platform::FolderHandle*> folder) {
  if (!folder) {
    if (base::isFileNotFound(folder.error())) return {};
    return {{}, folder.error()};
  }
  auto opened = platform::openForReading(**folder, ".");
  if (!opened) return {{}, opened.error()};
  return platform::listFolder(*opened);
}

}  // namespace

platform::Listing entries(std::string_view path) {
  FolderWalk walk;
  return entries(walk, path);
}

platform::Listing entries(FolderWalk& walk, std::string_view path) {
  return listingOf(walk.open(path));
}

bool regularAt(std::string_view path) {
  const std::string cleaned = base::winpath::clean(path);
  auto folder = directory(base::winpath::parent(cleaned));
  if (!folder) return false;
  auto information = platform::examine(*folder, base::winpath::lastElement(cleaned));
  return information && information->isRegular();
}

}  // namespace program
