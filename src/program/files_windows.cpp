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

FolderWalk::FolderWalk(std::size_t heldLimit) : heldLimit_(heldLimit) {}

FolderWalk::~FolderWalk() = default;

base::Result<const platform::FolderHandle*> FolderWalk::open(std::string_view path) {
  auto folder = reach(path);
  if (!folder) return folder.error();
  return &(*folder)->handle;
}

base::Result<const platform::FolderHandle*> FolderWalk::parentOf(std::string_view entry) {
  auto folder = reach(base::winpath::parent(base::winpath::clean(entry)));
  if (!folder) return folder.error();
  // Whatever held folder lies at or below the entry lies below its folder, which is held once.
  closeBelow(**folder);
  return &(*folder)->handle;
}

base::Result<FolderWalk::Folder*> FolderWalk::reach(std::string_view path) {
  const std::string cleaned = base::winpath::clean(path);
  if (!base::winpath::isDriveAbsolute(cleaned)) {
    return base::errorf("kein lokaler Windows-Pfad: %s", {cleaned});
  }
  const std::string_view volume = base::winpath::volumeName(cleaned);
  const auto components = componentsAfterVolume(cleaned);

  // Another drive designator may name the same volume, or a folder of it: identities would not
  // tell, so the folders of one volume name only are held.
  if (root_ && root_->name != volume) closeAll();
  if (!root_) {
    auto root = platform::openVolumeRoot(volume);
    if (!root) return root.error();
    root_ = std::make_unique<Folder>();
    root_->name = std::string(volume);
    root_->handle = std::move(*root);
    held_ = 1;
  }

  Folder* at = root_.get();
  std::size_t walked = 0;
  for (; walked < components.size(); ++walked) {
    auto found = at->children.find(components[walked]);
    if (found == at->children.end()) break;
    at = found->second.get();
  }
  // While a folder without identity is held, the walk keeps one chain, as it could not close
  // that folder's other spellings.
  if (unidentified_ > 0) closeOffPath(*at);
  for (; walked < components.size(); ++walked) {
    auto child = openBelow(*at, components[walked], cleaned);
    if (!child) return child.error();
    at = *child;
  }
  return at;
}

base::Result<FolderWalk::Folder*> FolderWalk::openBelow(Folder& folder, std::string_view name,
                                                        const std::string& path) {
  if (held_ >= heldLimit_) closeOffPath(folder);
  // Opened relative to the folder before and examined on that same handle, so the component
  // used is the one checked.
  auto child = platform::openChild(folder.handle, name);
  if (!child) return child.error();
  const platform::FileIdentity identity = child->information.identity;
  auto plain = platform::asFolder(std::move(*child));
  if (!plain) return base::errorf("umgeleiteter Ordner: %s", {path});
  if (!identity.known) {
    closeOffPath(folder);
  } else if (auto same = byIdentity_.find({identity.volumeSerial, identity.fileIndex});
             same != byIdentity_.end()) {
    // The same folder held under another spelling, or moved since it was held. A folder is never
    // below itself, so an identity met again on the walk's own path was reused by the file system
    // (FAT derives it from the entry's place): the walk then keeps one chain.
    bool onPath = false;
    for (const Folder* up = &folder; up != nullptr && !onPath; up = up->parent) {
      onPath = up == same->second;
    }
    if (onPath) {
      closeOffPath(folder);
    } else {
      close(*same->second);
    }
  }

  auto held = std::make_unique<Folder>();
  held->name = std::string(name);
  held->parent = &folder;
  held->identity = identity;
  held->handle = std::move(*plain);
  Folder* added = held.get();
  folder.children.emplace(std::string(name), std::move(held));
  hold(*added);
  return added;
}

void FolderWalk::hold(Folder& folder) {
  ++held_;
  if (!folder.identity.known) {
    ++unidentified_;
    return;
  }
  byIdentity_[{folder.identity.volumeSerial, folder.identity.fileIndex}] = &folder;
}

void FolderWalk::forget(const Folder& folder) {
  for (const auto& [name, child] : folder.children) forget(*child);
  --held_;
  if (!folder.identity.known) {
    if (folder.parent != nullptr) --unidentified_;
    return;
  }
  auto entry = byIdentity_.find({folder.identity.volumeSerial, folder.identity.fileIndex});
  if (entry != byIdentity_.end() && entry->second == &folder) byIdentity_.erase(entry);
}

void FolderWalk::close(Folder& folder) {
  if (folder.parent == nullptr) {
    closeAll();
    return;
  }
  forget(folder);
  auto& siblings = folder.parent->children;
  siblings.erase(siblings.find(folder.name));
}

void FolderWalk::closeBelow(Folder& folder) {
  for (const auto& [name, child] : folder.children) forget(*child);
  folder.children.clear();
}

void FolderWalk::closeOffPath(Folder& end) {
  closeBelow(end);
  for (Folder* kept = &end; kept->parent != nullptr; kept = kept->parent) {
    auto& siblings = kept->parent->children;
    for (auto sibling = siblings.begin(); sibling != siblings.end();) {
      if (sibling->second.get() == kept) {
        ++sibling;
        continue;
      }
      forget(*sibling->second);
      sibling = siblings.erase(sibling);
    }
  }
}

void FolderWalk::closeAll() {
  root_.reset();
  byIdentity_.clear();
  held_ = 0;
  unidentified_ = 0;
}

namespace {

platform::Listing listingOf(base::Result<const platform::FolderHandle*> folder) {
  if (!folder) {
    if (base::isFileNotFound(folder.error())) return {};
    return {{}, folder.error()};
  }
  // Listed through the very handle the walk verified.
  return platform::listFolder(**folder);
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
  FolderWalk walk;
  auto folder = walk.open(base::winpath::parent(cleaned));
  if (!folder) return false;
  auto information = platform::examine(**folder, base::winpath::lastElement(cleaned));
  return information && information->isRegular();
}

}  // namespace program
