#include "program/tree_removal_windows.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/constants.h"

namespace program {
namespace {

// The attributes a handle can set; the others follow from the entry's kind or its storage.
constexpr std::uint32_t settableAttributes =
    platform::fileAttributeReadonly | platform::fileAttributeHidden |
    platform::fileAttributeSystem | platform::fileAttributeArchive | 0x100 /* temporary */ |
    0x1000 /* offline */ | 0x2000 /* not content indexed */;

bool isNamedIn(std::string_view name, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [name](std::string_view wanted) { return base::equalFold(name, wanted); });
}

// One open folder of the walk with its listing, read once when it was entered.
struct Folder {
  platform::OpenedChild entry;
  std::string path;
  std::vector<platform::DirectoryEntry> entries;
  std::size_t next = 0;
  // Where the entries that go last begin; they are skipped once anything here failed.
  std::size_t lastFrom = 0;
  bool failed = false;
};

class TreeWalk {
 public:
  base::Error run(platform::OpenedChild root, std::string path,
                  std::span<const std::string_view> last) {
    enter(std::move(root), std::move(path), last);
    while (!stack_.empty()) step();
    return std::move(first_);
  }

 private:
  void fail(const std::string& path, base::Error error) {
    if (!first_) first_ = deletionFailure(path, std::move(error));
  }

  void enter(platform::OpenedChild opened, std::string path,
             std::span<const std::string_view> last) {
    auto listing = platform::listFolder(opened.handle);
    Folder folder;
    folder.entry = std::move(opened);
    folder.path = std::move(path);
    folder.entries = std::move(listing.entries);
    // A listing that broke off leaves its folder standing; what it read still goes.
    if (listing.error) {
      fail(folder.path, std::move(listing.error));
      folder.failed = true;
    }
    const auto goesLast = [last](const platform::DirectoryEntry& listed) {
      return !listed.isDirectory() && isNamedIn(listed.name, last);
    };
    const auto lastBegin = std::stable_partition(folder.entries.begin(), folder.entries.end(),
                                                 [&](const auto& e) { return !goesLast(e); });
    folder.lastFrom = static_cast<std::size_t>(lastBegin - folder.entries.begin());
    stack_.push_back(std::move(folder));
  }

  // Handles the next entry of the top folder, or deletes the top folder once its entries are done.
  void step() {
    Folder& top = stack_.back();
    // After a failure the siblings still go; only the entries meant to go last are kept.
    if (top.failed && top.next >= top.lastFrom) top.next = top.entries.size();
    if (top.next < top.entries.size()) {
      const platform::DirectoryEntry& listed = top.entries[top.next++];
      std::string path = base::winpath::join({top.path, listed.name});
      auto opened = platform::openForRemoval(top.entry.handle, listed.name);
      if (!opened) {
        if (!base::isFileNotFound(opened.error())) {
          fail(path, opened.error());
          top.failed = true;
        }
        return;
      }
      if (opened->information.isPlainDirectory()) {
        // `top` is not used after this: the push may move it.
        enter(std::move(*opened), std::move(path), {});
        return;
      }
      if (auto error = deleteEntry(*opened); error && !base::isFileNotFound(error)) {
        fail(path, std::move(error));
        top.failed = true;
      }
      return;
    }
    // Closed at the end of this step, before its parent's deletion, which a handle still open on
    // it would stop where the name lingers until the last handle closes.
    Folder done = std::move(top);
    stack_.pop_back();
    bool failed = done.failed;
    if (!failed) {
      if (auto error = deleteEntry(done.entry); error && !base::isFileNotFound(error)) {
        fail(done.path, std::move(error));
        failed = true;
      }
    }
    if (failed && !stack_.empty()) stack_.back().failed = true;
  }

  std::vector<Folder> stack_;
  base::Error first_;
};

}  // namespace

base::Error deletionFailure(std::string_view path, base::Error error) {
  return base::errorf("%s kann nicht gelöscht werden: %w", {path, error});
}

base::Error deleteEntry(const platform::OpenedChild& entry) {
  auto error = platform::deleteOpened(entry.handle);
  const std::uint32_t attributes = entry.information.attributes & settableAttributes;
  if (!error || (attributes & platform::fileAttributeReadonly) == 0 ||
      !base::hasWindowsCode(error, platform::errorAccessDenied)) {
    return error;
  }
  // Where the system has no deletion that ignores the mark (Windows 7, Windows 10 before 1809,
  // FAT volumes), the mark goes first.
  if (platform::setAttributesOpened(entry.handle, attributes & ~platform::fileAttributeReadonly)) {
    return error;
  }
  auto retried = platform::deleteOpened(entry.handle);
  if (retried) (void)platform::setAttributesOpened(entry.handle, attributes);
  return retried;
}

base::Error removeOpened(platform::OpenedChild entry, std::string_view path,
                         std::span<const std::string_view> last) {
  if (!entry.information.isPlainDirectory()) {
    auto error = deleteEntry(entry);
    if (!error || base::isFileNotFound(error)) return {};
    return deletionFailure(path, std::move(error));
  }
  return TreeWalk().run(std::move(entry), std::string(path), last);
}

}  // namespace program
