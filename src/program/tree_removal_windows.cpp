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

// One open folder of the walk with its listing, read once when it was entered. Its path is kept
// nowhere: it is the root's followed by the listed names of the entries entered on the way, and is
// put together only for a failure that is kept, so that a deep tree costs memory in proportion to
// its depth, not to its depth times its path.
struct Folder {
  platform::FolderHandle handle;
  // What was examined on the handle when it was opened: its attributes decide its deletion.
  platform::FileInformation information;
  std::vector<platform::DirectoryEntry> entries;
  // One past the entry handled last; below the top of the stack, the entry entered.
  std::size_t next = 0;
  // Where the entries that go last begin; they are skipped once anything here failed.
  std::size_t lastFrom = 0;
  bool failed = false;
};

// An entry that a listing shows and that then cannot be found: a name that the system lists but
// does not open stays and is reported, rather than counted as deleted.
base::Error listedButNotFound(base::Error notFound) {
  return base::errorf("noch aufgeführt, aber nicht zu öffnen: %w", {notFound});
}

// Where the listing names a reparse point and the handle, opened without following, shows none,
// the two do not describe the same entry: swapped in between, or a link that the system followed
// after all (Wine with a Unix link).
base::Error listedAsLinkOpenedAsNone() {
  return base::Error::message("laut Auflistung ein Link, geöffnet aber keiner");
}

class TreeWalk {
 public:
  base::Error run(platform::FolderHandle root, platform::FileInformation information,
                  std::string_view path, std::span<const std::string_view> last) {
    root_ = path;
    enter(std::move(root), std::move(information), last);
    while (!stack_.empty()) step();
    return std::move(first_);
  }

 private:
  // The path of the folder `levels` deep (0 is the root), or of an entry of that folder's parent
  // chain: the root's path followed by the entries entered in the first `levels` folders.
  std::string pathAt(std::size_t levels) const {
    std::string path(root_);
    for (std::size_t level = 0; level < levels; ++level) {
      const Folder& folder = stack_[level];
      if (!path.ends_with('\\')) path += '\\';
      path += folder.entries[folder.next - 1].name;
    }
    return path;
  }

  // Keeps the first failure only, naming the entry `levels` deep.
  void fail(std::size_t levels, base::Error error) {
    if (!first_.failed()) first_ = deletionFailure(pathAt(levels), std::move(error));
  }

  // `folder` is the plain directory examined as `information`.
  void enter(platform::FolderHandle handle, platform::FileInformation information,
             std::span<const std::string_view> last) {
    auto listing = platform::listFolder(handle);
    Folder folder;
    folder.handle = std::move(handle);
    folder.information = std::move(information);
    folder.entries = std::move(listing.entries);
    const bool broken = listing.error.failed();
    const auto goesLast = [last](const platform::DirectoryEntry& listed) {
      return !listed.isDirectory() && isNamedIn(listed.name, last);
    };
    const auto lastBegin = std::stable_partition(folder.entries.begin(), folder.entries.end(),
                                                 [&](const auto& e) { return !goesLast(e); });
    folder.lastFrom = static_cast<std::size_t>(lastBegin - folder.entries.begin());
    // A listing that broke off leaves its folder standing; what it read still goes.
    folder.failed = broken;
    stack_.push_back(std::move(folder));
    if (broken) fail(stack_.size() - 1, std::move(listing.error));
  }

  // Whether a fresh listing of the top folder still shows the entry stored as `storedName`.
  base::Result<bool> stillListed(const std::u16string& storedName) const {
    auto listing = platform::listFolder(stack_.back().handle);
    if (listing.error.failed()) return listing.error;
    return std::any_of(listing.entries.begin(), listing.entries.end(),
                       [&](const auto& entry) { return entry.storedName == storedName; });
  }

  // The listed entry `listed` of the top folder could not be found: gone, unless a fresh listing
  // still shows it.
  void notFoundAfterListing(const platform::DirectoryEntry& listed, base::Error notFound) {
    auto listedAgain = stillListed(listed.storedName);
    if (listedAgain && !*listedAgain) return;
    fail(stack_.size(), listedAgain ? listedButNotFound(std::move(notFound)) : listedAgain.error());
    stack_.back().failed = true;
  }

  // A file as the listing shows it (neither folder nor reparse point), deleted through one open
  // relative to the held folder as a non-directory that does not follow a link, so the handle is
  // the entry itself and nothing else can go; no examination. Where the system deletes ignoring the
  // read-only mark, by disposition through that handle; elsewhere at the open, to be deleted when
  // it closes. False when this did not settle it: then the entry is opened and examined as any
  // other, so that a folder swapped in, a read-only file, a refusal or a missing entry are handled
  // and reported as they always are.
  bool deletedAsListed(const platform::FolderHandle& folder,
                       const platform::DirectoryEntry& listed) {
    if (fileDeletion_ == FileDeletion::onClose) {
      return static_cast<bool>(platform::openFileForDeletion(folder, listed, true).handle);
    }
    auto opened = platform::openFileForDeletion(folder, listed, false);
    if (!opened.handle) return false;
    const auto deletion =
        platform::setDisposition(opened.handle, platform::DispositionForm::posixIgnoringReadonly);
    if (!deletion.error.failed()) {
      fileDeletion_ = FileDeletion::byDisposition;
      return true;
    }
    if (deletion.refusal == platform::DispositionRefusal::flagRefused ||
        deletion.refusal == platform::DispositionRefusal::classMissing) {
      fileDeletion_ = FileDeletion::onClose;
    }
    return false;
  }

  // Handles the next entry of the top folder, or deletes the top folder once its entries are done.
  void step() {
    Folder& top = stack_.back();
    // After a failure the siblings still go; only the entries meant to go last are kept.
    if (top.failed && top.next >= top.lastFrom) top.next = top.entries.size();
    if (top.next < top.entries.size()) {
      const platform::DirectoryEntry& listed = top.entries[top.next++];
      if (!listed.isDirectory() && !listed.isReparsePoint() &&
          deletedAsListed(top.handle, listed)) {
        return;
      }
      // By the name as stored: the converted one may name nothing, or another entry.
      auto opened = platform::openForRemoval(top.handle, listed);
      if (!opened) {
        if (base::isFileNotFound(opened.error())) {
          notFoundAfterListing(listed, opened.error());
        } else {
          fail(stack_.size(), opened.error());
          top.failed = true;
        }
        return;
      }
      const bool reparsePoint =
          (opened->information.attributes & platform::fileAttributeReparsePoint) != 0;
      if (listed.isReparsePoint() && !reparsePoint) {
        // Neither entered nor deleted through this handle: it may stand for what lies elsewhere.
        fail(stack_.size(), listedAsLinkOpenedAsNone());
        top.failed = true;
        return;
      }
      platform::FileInformation information = opened->information;
      if (auto folder = platform::asFolder(std::move(*opened))) {
        // `top` is not used after this: the push may move it.
        enter(std::move(*folder), std::move(information), {});
        return;
      }
      if (auto error = deleteEntry(*opened); error.failed() && !base::isFileNotFound(error)) {
        fail(stack_.size(), std::move(error));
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
      const platform::OpenedChild entry{platform::asEntry(std::move(done.handle)),
                                        std::move(done.information)};
      if (auto error = deleteEntry(entry); error.failed() && !base::isFileNotFound(error)) {
        fail(stack_.size(), std::move(error));
        failed = true;
      }
    }
    if (failed && !stack_.empty()) stack_.back().failed = true;
  }

  // How this system deletes a listed file: learnt from the first one.
  enum class FileDeletion { unknown, byDisposition, onClose };

  std::string_view root_;
  std::vector<Folder> stack_;
  base::Error first_;
  FileDeletion fileDeletion_ = FileDeletion::unknown;
};

}  // namespace

base::Error deletionFailure(std::string_view path, base::Error error) {
  return base::errorf("%s kann nicht gelöscht werden: %w", {path, error});
}

base::Error deleteEntry(const platform::OpenedChild& entry) {
  auto error = platform::deleteOpened(entry.handle);
  const std::uint32_t attributes = entry.information.attributes & settableAttributes;
  if (!error.failed() || (attributes & platform::fileAttributeReadonly) == 0 ||
      !base::hasWindowsCode(error, platform::errorAccessDenied)) {
    return error;
  }
  // Where the system has no deletion that ignores the mark (Windows 7, Windows 10 before 1809,
  // FAT volumes), the mark goes first. It belongs to the file, not to this name: a file with
  // further names (hard links), which may lie anywhere on the volume, keeps it, and this name
  // stays.
  if (!entry.information.isDirectory()) {
    auto links = platform::linkCountOpened(entry.handle);
    if (!links)
      return base::errorf("%w; Anzahl der Namen nicht lesbar: %w", {error, links.error()});
    if (*links > 1) {
      return base::errorf("schreibgeschützt und unter %s Namen vorhanden (harte Links): %w",
                          {std::to_string(*links), error});
    }
  }
  if (platform::setAttributesOpened(entry.handle, attributes & ~platform::fileAttributeReadonly)
          .failed()) {
    return error;
  }
  auto retried = platform::deleteOpened(entry.handle);
  if (retried.failed()) (void)platform::setAttributesOpened(entry.handle, attributes);
  return retried;
}

base::Error removeOpened(platform::OpenedChild entry, std::string_view path,
                         std::span<const std::string_view> last) {
  platform::FileInformation information = entry.information;
  // A folder handle only for a plain directory; anything else, links included, goes as itself.
  auto folder = platform::asFolder(std::move(entry));
  if (!folder) {
    auto error = deleteEntry(entry);
    if (!error.failed() || base::isFileNotFound(error)) return {};
    return deletionFailure(path, std::move(error));
  }
  return TreeWalk().run(std::move(*folder), std::move(information), path, last);
}

}  // namespace program
