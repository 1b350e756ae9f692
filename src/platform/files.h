#pragma once
// Folder handles: every path is walked from a volume root one component at a time, each opened
// relative to the handle of the one before and examined on the very handle that is then used, so
// nothing can be swapped between a check and its use. No operation here follows a symbolic link,
// junction, mount point or other reparse point.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

struct FolderTag {
  static void close(std::uintptr_t raw) noexcept;
};
struct FileTag {
  static void close(std::uintptr_t raw) noexcept;
};
struct EntryTag {
  static void close(std::uintptr_t raw) noexcept;
};
// A folder handle holds a plain directory, so names below it are its own; a file handle reads; an
// entry handle holds whatever stood under a name (a file, a folder, a link or another reparse
// point) and serves to examine, read or delete that entry, never to reach below it.
using FolderHandle = UniqueHandle<FolderTag>;
using FileHandle = UniqueHandle<FileTag>;
using EntryHandle = UniqueHandle<EntryTag>;

// File attributes and reparse tags with Windows' numbers.
inline constexpr std::uint32_t fileAttributeReadonly = 0x1;
inline constexpr std::uint32_t fileAttributeHidden = 0x2;
inline constexpr std::uint32_t fileAttributeSystem = 0x4;
inline constexpr std::uint32_t fileAttributeDirectory = 0x10;
inline constexpr std::uint32_t fileAttributeArchive = 0x20;
inline constexpr std::uint32_t fileAttributeDevice = 0x40;
inline constexpr std::uint32_t fileAttributeNormal = 0x80;
inline constexpr std::uint32_t fileAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t ioReparseTagMountPoint = 0xA0000003;
inline constexpr std::uint32_t ioReparseTagSymlink = 0xA000000C;
inline constexpr std::uint32_t ioReparseTagDedup = 0x80000013;
inline constexpr std::uint32_t ioReparseTagAfUnix = 0x80000023;
inline constexpr std::uint32_t ioReparseTagCloudFiles = 0x9000001A;

// Type marks of an entry, examined without following links.
enum ModeBit : std::uint32_t {
  modeDirectory = 1u << 0,
  modeSymlink = 1u << 1,
  modeIrregular = 1u << 2,
  modeNamedPipe = 1u << 3,
  modeCharDevice = 1u << 4,
  modeSocket = 1u << 5,
};

// Windows' FILE_TYPE_* of an opened handle.
enum class HandleFileType { disk, character, pipe, unknown };

// The marks of an entry from its attributes and reparse tag: a directory only when not a
// name-surrogate reparse point; symbolic link by tag; every other reparse point irregular except
// deduplicated files (ordinary files) and AF_UNIX sockets.
std::uint32_t modeOf(std::uint32_t attributes, std::uint32_t reparseTag, HandleFileType type);

struct FileIdentity {
  std::uint32_t volumeSerial = 0;
  std::uint64_t fileIndex = 0;
  // False when the identity could not be read; such an entry is never the same file as another.
  bool known = false;
};

struct FileInformation {
  std::string name;
  std::uint64_t size = 0;
  // 100-nanosecond intervals since 1601-01-01 UTC, as Windows keeps them.
  std::int64_t modified = 0;
  std::uint32_t attributes = 0;
  std::uint32_t reparseTag = 0;
  std::uint32_t mode = 0;
  FileIdentity identity;

  bool isDirectory() const { return (mode & modeDirectory) != 0; }
  // Neither a link nor an irregular entry.
  bool isPlainDirectory() const {
    return isDirectory() && (mode & (modeSymlink | modeIrregular)) == 0;
  }
  bool isRegular() const { return mode == 0; }
};

// Both identities known and equal.
bool sameFile(const FileInformation& a, const FileInformation& b);

struct DirectoryEntry {
  // For reading and showing: an unpaired surrogate of the stored name becomes U+FFFD here, so
  // this name may open nothing or another entry.
  std::string name;
  std::uint32_t mode = 0;
  // The name as the file system holds it: UTF-16 units that need not form valid text. A listed
  // entry is opened again by this.
  std::u16string storedName;
  // The attributes the listing reports, FILE_ATTRIBUTE_REPARSE_POINT among them.
  std::uint32_t attributes = 0;
  bool isDirectory() const { return (mode & modeDirectory) != 0; }
  bool isReparsePoint() const { return (attributes & fileAttributeReparsePoint) != 0; }
};

// The root folder of a drive designator such as "C:".
base::Result<FolderHandle> openVolumeRoot(std::string_view drive);

// An entry opened without following a reparse point, with what was examined on that handle.
struct OpenedChild {
  EntryHandle handle;
  FileInformation information;
};

// The folder handle of `opened` when its information says it is a plain directory; otherwise
// nothing, and `opened` keeps its entry.
std::optional<FolderHandle> asFolder(OpenedChild&& opened);
// A held folder as the entry it is, for its deletion.
EntryHandle asEntry(FolderHandle&& folder);

// Opens the child `name` (one element) of `folder` without following a reparse point and
// examines it on that same handle; asFolder gives it as a folder when it is a plain directory.
base::Result<OpenedChild> openChild(const FolderHandle& folder, std::string_view name);

// The information of the child `name` (one element) of `folder`, not followed. A missing entry
// gives ERROR_FILE_NOT_FOUND; a name that is no one entry name (empty, ".", "..", holding a
// separator, a drive or a stream) is refused with ERROR_INVALID_NAME. Folders further down are
// reached by a walk, one child at a time.
base::Result<FileInformation> examine(const FolderHandle& folder, std::string_view name);

// Opens the child `name` (one element) of `folder` read-only without following a reparse point;
// names are taken and refused as by examine.
base::Result<FileHandle> openForReading(const FolderHandle& folder, std::string_view name);

// Reads up to `limit` bytes from the start of the file.
struct ReadResult {
  std::string bytes;
  base::Error error;
};
ReadResult readAtMost(const FileHandle& file, std::size_t limit);

// A folder's entries as listFolder reads them, and the failure that ended the listing early.
struct Listing {
  std::vector<DirectoryEntry> entries;
  base::Error error;
};

// The information of the entry open as `file`, read on that handle; its name is left empty, since
// a handle knows no trustworthy name of its own.
base::Result<FileInformation> examineOpened(const FileHandle& file);

// All entries of a folder open as a plain directory (asFolder of an entry from openChild or
// openForRemoval) in one listing, in the order the file system delivers them, without "." and
// "..". Each listing starts from the folder's first entry, however often the handle was listed
// before. A listing that fails part-way keeps what was read.
Listing listFolder(const FolderHandle& folder);

// Deletion primitives; the walk over a tree is built on them above this layer.
//
// Opens the child `name` (one element) of `folder` for deletion without following a reparse point
// and examines it on that same handle for what deletion needs, in one call: its name, attributes,
// reparse tag and marks (no size, time or identity). A symbolic link or junction is opened as
// itself. When the
// information says it is a plain directory, the handle also lists it and opens names below it once
// asFolder has made it a folder handle. Fails with ERROR_SHARING_VIOLATION (32) while another
// program holds the entry open without delete sharing, with not-found when it is gone, and with
// ERROR_ACCESS_DENIED (5) for an entry deleted already whose name lingers.
base::Result<OpenedChild> openForRemoval(const FolderHandle& folder, std::string_view name);
// The same for an entry of the folder's listing, opened by its stored name, so that a name that
// does not convert to UTF-8 opens the entry listed and nothing else.
base::Result<OpenedChild> openForRemoval(const FolderHandle& folder, const DirectoryEntry& listed);

// Deletes the entry open as `entry` through that handle, wherever it is now. Where Windows has
// POSIX semantics the name goes at once, even while others hold the entry with delete sharing;
// without them (Windows 7, Windows 10 before 1607, Wine) the entry goes when its last handle
// closes, and its name lingers until then. A read-only entry is refused with ERROR_ACCESS_DENIED
// unless Windows has the delete that ignores the attribute (Windows 10 1809 and later on NTFS).
// ERROR_ACCESS_DENIED also for the image of a running program, ERROR_DIR_NOT_EMPTY (145) for a
// folder that still has entries.
base::Error deleteOpened(const EntryHandle& entry);

// The single calls that deletion is built from (deleteOpened above and the tree walk choose among
// them by what the system answers). Windows reports a refused flag, a missing class, a read-only
// file and a folder all as ERROR_ACCESS_DENIED or ERROR_INVALID_PARAMETER, so each result also
// says which it was.
//
// One open of the child `name` (one element) of `folder`, or of the listed entry `listed` by its
// stored name, for deletion, not following a reparse point: DELETE and FILE_READ_ATTRIBUTES, and
// what `access` adds. With `directoryOnly` anything but a folder (a junction or folder link is
// one) fails with ERROR_DIRECTORY (267). Fails as openForRemoval does; ERROR_ACCESS_DENIED also
// where the entry's permissions refuse a right asked for.
struct RemovalAccess {
  // To clear a read-only mark before a deletion that would refuse it.
  bool writeAttributes = true;
  bool readData = false;
  // To list a folder and open names below it.
  bool list = false;
  bool directoryOnly = false;
};
base::Result<EntryHandle> openEntryForRemoval(const FolderHandle& folder, std::string_view name,
                                              RemovalAccess access);
base::Result<EntryHandle> openEntryForRemoval(const FolderHandle& folder,
                                              const DirectoryEntry& listed, RemovalAccess access);
// The entry open as `entry` opened once more through that handle (relative to it, by an empty
// name), with `access`: the same entry, wherever it is now.
base::Result<EntryHandle> reopenEntry(const EntryHandle& entry, RemovalAccess access);
// The attributes, reparse tag and marks of the entry open as `entry`, in one call
// (FileAttributeTagInfo); no name, size, time or identity.
base::Result<FileInformation> examineKind(const EntryHandle& entry);

// One open of the listed entry `listed` of `folder` for deletion as a non-directory
// (FILE_NON_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT), nothing examined: a folder there is
// refused, a link or other reparse point is opened as itself. With `deleteOnClose`
// (FILE_DELETE_ON_CLOSE) the entry goes when this handle closes, or, while others hold it with
// delete sharing, when the last of them closes; a read-only file or the image of a running
// program then refuses the open (STATUS_CANNOT_DELETE).
enum class OpenRefusal { none, cannotDelete, isDirectory, other };
struct FileForDeletion {
  EntryHandle handle;
  base::Error error;
  OpenRefusal refusal = OpenRefusal::none;
};
FileForDeletion openFileForDeletion(const FolderHandle& folder, const DirectoryEntry& listed,
                                    bool deleteOnClose);

// One disposition call on the entry open as `entry`: the extended class with POSIX semantics,
// with or without ignoring the read-only mark, or the legacy class. A system without the
// extended class answers `classMissing`; one that has it but not the flag, `flagRefused`.
enum class DispositionForm { posixIgnoringReadonly, posix, legacy };
enum class DispositionRefusal { none, flagRefused, classMissing, other };
struct DispositionResult {
  base::Error error;
  DispositionRefusal refusal = DispositionRefusal::none;
};
DispositionResult setDisposition(const EntryHandle& entry, DispositionForm form);

// A file whose content decides whether it may go: opened once, relative to `folder` and without
// following a reparse point, for reading and for deletion, and examined in full on that handle
// (size, attributes, marks, identity). A link or junction is opened as itself, so its information
// tells it from a regular file. readAtMost reads it and deleteOpened deletes it through this same
// handle, so what was read is what goes, wherever it has been moved meanwhile. Fails as
// openForRemoval does.
base::Result<OpenedChild> openForReadingAndRemoval(const FolderHandle& folder,
                                                   std::string_view name);
// Reads up to `limit` bytes from the start of the entry open as `entry` from
// openForReadingAndRemoval. A handle from openForRemoval has no right to read: ERROR_ACCESS_DENIED.
ReadResult readAtMost(const EntryHandle& entry, std::size_t limit);
// How many names (hard links) the file open as `entry` has, read through that handle. Attributes
// belong to the file, not to one of its names.
base::Result<std::uint32_t> linkCountOpened(const EntryHandle& entry);

// Sets the attributes of the entry open as `entry` (from openForRemoval) through that handle:
// read-only, hidden, system, archive and the like; the bits of its kind cannot be set.
base::Error setAttributesOpened(const EntryHandle& entry, std::uint32_t attributes);

}  // namespace platform
