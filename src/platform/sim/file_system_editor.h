#pragma once
// A test's hands on the simulated volumes, folders, files and reparse points: what a scenario
// plants before a run and inspects after it. Paths are drive-absolute ("C:\x\y") and name
// entries by their names from the volume root: nothing here follows a link, and a path through a
// symbolic link, junction or mount point names nothing (a folder with another reparse point,
// such as a cloud-files placeholder, holds entries of its own). Names compare without regard to
// letter case and keep the spelling they were created with.
//
//   auto files = machine.fileSystem();
//   files.writeFile("C:\\Program Files\\Kelvara\\Kelvara.exe", "MZ");
//   files.createJunction("C:\\Users\\u1\\AppData\\Local", "C:\\Elsewhere");

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace sim {

struct MachineState;

// GetDriveTypeW's answers.
enum class DriveType : std::uint32_t {
  unknown = 0,
  noRootDirectory = 1,
  removable = 2,
  fixed = 3,
  remote = 4,
  cdrom = 5,
  ramdisk = 6,
};

// How a deletion through a handle behaves, by Windows version. With POSIX semantics the name goes
// at once, even while others hold the entry with delete sharing; without them the entry stays,
// delete-pending and unopenable, until its last handle closes. Only the newest form deletes a
// read-only entry; the others refuse it with ERROR_ACCESS_DENIED. Microsoft Learn,
// "FILE_DISPOSITION_INFORMATION_EX structure (ntddk.h)": without FILE_DISPOSITION_POSIX_SEMANTICS a
// file marked for deletion goes only when all its handles are closed; with it the name leaves the
// namespace when the deleting handle closes; FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE lets a
// read-only file go. "FILE_DISPOSITION_INFO_EX structure (winbase.h)" names Windows 10 1607 as
// the first with the extended class; the version of the read-only flag is not given there.
enum class DeletionSemantics {
  // Windows 10 1809 and later, Windows 11 (NTFS).
  posixIgnoringReadonly,
  // Windows 10 1607 to 1803.
  posix,
  // Windows 7, Windows 10 before 1607, FAT volumes, Wine.
  legacy,
};

// What a test sees of one entry.
struct EntryState {
  // As stored.
  std::string name;
  bool directory = false;
  // All of them, FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_REPARSE_POINT included.
  std::uint32_t attributes = 0;
  // 0 unless the entry is a reparse point.
  std::uint32_t reparseTag = 0;
  // A link's or junction's target, a mount point's volume name, another reparse point's data.
  std::string reparseTarget;
  std::uint64_t size = 0;
  // 100-nanosecond intervals since 1601-01-01 UTC.
  std::int64_t modified = 0;
  platform::FileIdentity identity;
};

// The modification time of every entry a test creates without giving one: 2024-05-02 10:00 UTC.
inline constexpr std::int64_t defaultModified = 133591176000000000;

class FileSystemEditor {
 public:
  explicit FileSystemEditor(std::shared_ptr<MachineState> state);

  // A new, empty volume; false when the letter is taken or is no letter.
  bool addVolume(char letter, DriveType type, std::uint32_t serialNumber);
  // A removable drive without its medium is not ready: opening its root fails with
  // ERROR_NOT_READY.
  bool setVolumeReady(char letter, bool ready);
  bool removeVolume(char letter);
  std::optional<DriveType> driveType(char letter) const;

  // Each of these creates the missing plain folders above the entry. They fail (false) for a path
  // that is not drive-absolute, on no volume, below a file or link, or where an entry of another
  // kind stands already.
  bool createFolder(std::string_view path);
  // A regular file with these bytes; an existing file gets the new bytes and keeps its identity.
  bool writeFile(std::string_view path, std::string_view bytes);
  // A symbolic link (IO_REPARSE_TAG_SYMLINK) to a folder or to a file.
  bool createSymbolicLink(std::string_view path, std::string_view target, bool directory);
  // A junction (IO_REPARSE_TAG_MOUNT_POINT) to a folder.
  bool createJunction(std::string_view path, std::string_view target);
  // A volume mount point (IO_REPARSE_TAG_MOUNT_POINT): a folder standing for the volume named
  // like "\??\Volume{…}\".
  bool createMountPoint(std::string_view path, std::string_view volumeName);
  // A folder or file carrying any other reparse point, such as a cloud-files placeholder
  // (0x9000001A), a deduplicated file (0x80000013) or an AF_UNIX socket (0x80000023).
  bool createReparsePoint(std::string_view path, std::uint32_t tag, bool directory,
                          std::string_view data = {});

  // A file or folder whose name is the UTF-16 units `name` in the folder `folder`, such as a name
  // with an unpaired surrogate, which no UTF-8 path can spell. An existing file gets the bytes.
  bool writeFile(std::string_view folder, std::u16string_view name, std::string_view bytes);
  bool createFolder(std::string_view folder, std::u16string_view name);
  // A further name (hard link) at `path` for the regular file at `existing`: both names share the
  // file's content, attributes and identity.
  bool createHardLink(std::string_view path, std::string_view existing);

  // Attributes other than FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_REPARSE_POINT, which follow
  // from the entry's kind (FILE_ATTRIBUTE_ARCHIVE for a new file, none for a new folder).
  bool setAttributes(std::string_view path, std::uint32_t attributes);
  bool setModified(std::string_view path, std::int64_t modified);

  // The entry and everything below it; a link goes as a link, its target stays.
  bool remove(std::string_view path);
  // Moves the entry to a new path whose folder exists; the entry keeps its identity.
  bool rename(std::string_view from, std::string_view to);

  bool exists(std::string_view path) const;
  std::optional<EntryState> entry(std::string_view path) const;
  // A regular file's bytes.
  std::optional<std::string> contents(std::string_view path) const;
  // The names of a folder's entries in listing order (NTFS order: upper-cased names, ordinal), as
  // stored (see stored_names.h).
  std::optional<std::vector<std::string>> list(std::string_view path) const;
  // Folder and file handles open in any process.
  std::size_t openHandles() const;

  // Keeps the entry open as another program would, until `release`: without delete sharing nobody
  // can open it for deletion (ERROR_SHARING_VIOLATION); with it, a deletion takes its name at once
  // with POSIX semantics and when the hold is released without them.
  // The hold's id, nothing when there is no such entry.
  std::optional<std::uint64_t> holdOpen(std::string_view path, bool shareDelete);
  bool release(std::uint64_t hold);

  // The files registered for deletion at the next restart, in the order registered (a path may
  // stand more than once, as Windows keeps every request).
  std::vector<std::string> restartDeletions() const;
  // What Windows does at start-up before any program runs: each registered file is deleted
  // (a path that names nothing or a folder with entries is passed over) and the list is emptied.
  // Ending processes and holds is the test's part.
  void restart();

  // The machine's deletion semantics; a fresh machine has the newest.
  void setDeletionSemantics(DeletionSemantics semantics);
  DeletionSemantics deletionSemantics() const;

 private:
  std::shared_ptr<MachineState> state_;
};

}  // namespace sim
