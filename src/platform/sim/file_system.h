#pragma once
// The simulated volumes with their folders, files and reparse points, and the folder and file
// handles open on them. Every entry has an identity (the volume's serial number and a file index
// that is never reused, kept across renames). Names compare without regard to letter case and
// keep the spelling they were created with; a folder lists its entries the way NTFS does, in the
// ordinal order of their upper-cased names. Nothing here follows a reparse point: a link is an
// entry with a tag and a target, as every open of this machine is one with FILE_OPEN_REPARSE_POINT
// (Microsoft Learn, "NtCreateFile function (winternl.h)": the reparse point itself is opened). A
// deleted entry stays known by its index, so that handles still open on it keep working the way
// Windows lets them. Deletion follows the machine's Windows version (DeletionSemantics). Only
// touched under the machine lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/sim/file_system_editor.h"

namespace sim {

struct FileEntry {
  std::uint64_t index = 0;
  // 0 for a volume root and for an entry that was deleted.
  std::uint64_t parent = 0;
  char volume = 0;
  std::string name;
  bool directory = false;
  // Without FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_REPARSE_POINT, which follow from the
  // entry's kind.
  std::uint32_t attributes = 0;
  std::uint32_t reparseTag = 0;
  std::string reparseTarget;
  std::string data;
  std::int64_t modified = defaultModified;
  // Listing order, and the same indexes by folded name.
  std::vector<std::uint64_t> children;
  std::map<std::string, std::uint64_t, std::less<>> byName;
  // The folder the entry was deleted from; its path is that folder's and its name, so that a deep
  // tree's deleted entries keep no path of their own each.
  std::optional<std::uint64_t> deletedFrom;
  // Deleted without POSIX semantics while handles are open on it: its name stays until the last
  // one closes, and opening it fails with ERROR_ACCESS_DENIED (STATUS_DELETE_PENDING).
  bool deletePending = false;
  // Another name of the file entry `linkOf` (a hard link): its content, attributes, time and
  // identity are that entry's, and they stay while any name of it is left. 0 for a file's first
  // name and for every folder.
  std::uint64_t linkOf = 0;

  bool isReparsePoint() const { return reparseTag != 0; }
  // A folder whose own entries are there to be walked by name: not a file, and not a link,
  // junction or mount point (a name surrogate, which stands for something elsewhere). A folder
  // with another reparse point, such as a cloud-files placeholder, holds entries. Microsoft Learn,
  // "IsReparseTagNameSurrogate macro (winnt.h)": the tag's surrogate bit marks an entry that
  // represents another named entity, such as a mounted folder.
  bool holdsEntries() const;
  // Windows' full set: the kind's bits included, FILE_ATTRIBUTE_NORMAL when nothing else is set.
  std::uint32_t allAttributes() const;
};

struct Volume {
  char letter = 0;
  DriveType type = DriveType::fixed;
  std::uint32_t serialNumber = 0;
  std::uint64_t root = 0;
  bool ready = true;
};

// One open folder or file handle.
struct OpenFile {
  std::uint64_t index = 0;
  std::uint32_t process = 0;
  // FILE_SHARE_DELETE: without it nobody else can open the entry for deletion.
  bool sharesDelete = true;
  // FILE_READ_DATA: a handle opened for deletion alone cannot read the content.
  bool readsData = true;
  // FILE_DELETE_ON_CLOSE: the entry is deleted when this handle closes.
  bool deleteOnClose = false;
};

class FileSystem {
 public:
  // A fresh machine has volume C: with the folders every Windows installation has.
  FileSystem();

  // Volumes.
  bool addVolume(char letter, DriveType type, std::uint32_t serialNumber);
  bool removeVolume(char letter);
  Volume* volume(char letter);
  const Volume* volume(char letter) const;
  // Whether `name` is one entry name: not empty, no separator, not "." or "..", no character
  // Windows forbids in names.
  static bool isEntryName(std::string_view name);
  // The root of the volume behind a drive designator ("C:"): ERROR_PATH_NOT_FOUND when there is
  // no such drive, as CreateFileW answers for "X:\" on a missing drive; ERROR_NOT_READY for a
  // drive without its medium.
  std::uint32_t volumeRoot(std::string_view drive, std::uint64_t& root) const;

  // Entries by drive-absolute path, walked by names without following anything: the entry's index,
  // or ERROR_FILE_NOT_FOUND for a missing last element and ERROR_PATH_NOT_FOUND for a missing
  // element before it or one that holds no entries.
  std::uint32_t find(std::string_view path, std::uint64_t& found) const;
  // The child `name` (one entry name) of the entry `folder`, as an open relative to a handle on
  // that entry finds it: ERROR_INVALID_NAME for a name that is no entry name, ERROR_PATH_NOT_FOUND
  // when `folder` is no folder (below a file there is nothing), ERROR_FILE_NOT_FOUND when it has
  // no such child.
  std::uint32_t findIn(std::uint64_t folder, std::string_view name, std::uint64_t& found) const;

  FileEntry* entry(std::uint64_t index);
  const FileEntry* entry(std::uint64_t index) const;
  // The entry that holds the content and attributes of the entry `index`: the file of a hard
  // link, otherwise the entry itself.
  FileEntry& fileOf(std::uint64_t index);
  const FileEntry& fileOf(std::uint64_t index) const;
  // The names of the file behind the entry that are not deleted (FILE_STANDARD_INFO's
  // NumberOfLinks); 1 for a folder.
  std::uint32_t linkCount(std::uint64_t index) const;
  // The full path of the entry ("C:\" for a root), or the path it was deleted from.
  std::string pathOf(std::uint64_t index) const;
  platform::FileInformation information(std::uint64_t index) const;
  std::vector<platform::DirectoryEntry> listing(std::uint64_t folder) const;
  // The entry at this position of the folder's listing, if there is one.
  std::optional<platform::DirectoryEntry> listed(std::uint64_t folder, std::size_t position) const;

  // Creating and changing entries: a Windows error code, 0 on success. Missing plain folders
  // above the new entry are created.
  std::uint32_t createFolder(std::string_view path);
  std::uint32_t writeFile(std::string_view path, std::string_view bytes);
  std::uint32_t createReparsePoint(std::string_view path, std::uint32_t tag, bool directory,
                                   std::string_view target);
  // A further name at `path` for the regular file at `existing` (CreateHardLinkW).
  std::uint32_t createHardLink(std::string_view path, std::string_view existing);
  // Deletes the entry and everything below it.
  std::uint32_t remove(std::string_view path);
  // Deletes the one entry, wherever it is now, the way a deletion through a handle on it does:
  // with `posix` semantics its name goes at once, without them when the last handle on it closes.
  // ERROR_DIR_NOT_EMPTY for a folder with entries, ERROR_ACCESS_DENIED for a volume root and for
  // a read-only entry unless the deletion `ignoresReadonly`; an entry already deleted stays
  // deleted (success).
  std::uint32_t removeEntry(std::uint64_t index, bool posix, bool ignoresReadonly);
  DeletionSemantics deletionSemantics() const { return deletion_; }
  void setDeletionSemantics(DeletionSemantics semantics) { deletion_ = semantics; }
  std::uint32_t rename(std::string_view from, std::string_view to);
  // Moves the entry to the single name `name` directly in the folder entry `folder`, wherever the
  // entry is now; an existing entry of that name is not replaced (ERROR_ALREADY_EXISTS).
  std::uint32_t moveEntry(std::uint64_t index, std::uint64_t folder, std::string_view name);
  bool folderExists(std::string_view path) const;
  // Whether an entry was deleted from this path and none is there now.
  bool deletedAt(std::string_view path) const;

  // Open handles.
  std::uint64_t open(std::uint64_t index, std::uint32_t process, bool sharesDelete = true,
                     bool readsData = true, bool deleteOnClose = false);
  // Whether a handle open on the entry refuses others the right to delete it.
  bool deletionShut(std::uint64_t index) const;
  const OpenFile* opened(std::uint64_t id) const;
  void close(std::uint64_t id);
  std::size_t openCount() const { return opens_.size(); }

  // One line per volume and per entry.
  void describe(std::vector<std::string>& lines) const;

 private:
  struct Split {
    char volume;
    std::vector<std::string> elements;
  };
  // The volume letter (upper case) and the path's elements; nothing unless drive-absolute.
  static std::optional<Split> splitPath(std::string_view path);
  std::uint64_t addEntry(std::uint64_t parent, char volume, std::string name, bool directory);
  // The parent folder of a new entry at `path`, created as needed, and the new entry's name.
  std::uint32_t prepareParent(std::string_view path, std::uint64_t& parent, std::string& name);
  std::optional<std::uint64_t> child(const FileEntry& folder, std::string_view name) const;
  // Adds `index`, named `name`, to the folder's entries at its place in the listing order.
  void link(FileEntry& folder, std::uint64_t index, std::string_view name);
  void unlink(std::uint64_t index);
  bool isOpen(std::uint64_t index) const;
  void describeEntry(std::uint64_t index, std::vector<std::string>& lines) const;

  std::uint64_t nextIndex_ = 5;  // the low indexes belong to NTFS's own metadata files
  std::map<std::uint64_t, FileEntry> entries_;
  std::map<char, Volume> volumes_;
  std::uint64_t nextOpen_ = 1;
  std::map<std::uint64_t, OpenFile> opens_;
  // The open handles of each entry, counted, so that a deletion does not look at every handle of
  // the machine: a walk may hold thousands of folders open.
  struct Opens {
    std::size_t all = 0;
    std::size_t withoutDeleteSharing = 0;
  };
  std::map<std::uint64_t, Opens> opensByEntry_;
  DeletionSemantics deletion_ = DeletionSemantics::posixIgnoringReadonly;
};

}  // namespace sim
