#pragma once
// Folder handles: every path is walked from a volume root one component at a time, each opened
// relative to the handle of the one before and examined on the very handle that is then used, so
// nothing can be swapped between a check and its use. No operation here follows a symbolic link,
// junction, mount point or other reparse point.

#include <cstdint>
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
using FolderHandle = UniqueHandle<FolderTag>;
using FileHandle = UniqueHandle<FileTag>;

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
  std::string name;
  std::uint32_t mode = 0;
  bool isDirectory() const { return (mode & modeDirectory) != 0; }
};

// The root folder of a drive designator such as "C:".
base::Result<FolderHandle> openVolumeRoot(std::string_view drive);

// Opens the child `name` (one element) of `folder` without following a reparse point and
// examines it on that same handle. The handle may be used as a folder handle only when the
// information says it is a plain directory.
struct OpenedChild {
  FolderHandle handle;
  FileInformation information;
};
base::Result<OpenedChild> openChild(const FolderHandle& folder, std::string_view name);

// The information of the entry that the relative `name` denotes, its last element not followed.
// Inner elements must be plain folders: a missing one, a file or a link there gives
// ERROR_PATH_NOT_FOUND, a missing last element ERROR_FILE_NOT_FOUND. Absolute names, streams and
// ".." above the folder are refused with ERROR_INVALID_NAME. "." (or "") is the folder itself.
base::Result<FileInformation> examine(const FolderHandle& folder, std::string_view name);

// Opens `name` below `folder` read-only; "." opens the folder itself (for listing).
base::Result<FileHandle> openForReading(const FolderHandle& folder, std::string_view name);

// Reads up to `limit` bytes from the start of the file.
struct ReadResult {
  std::string bytes;
  base::Error error;
};
ReadResult readAtMost(const FileHandle& file, std::size_t limit);

// All entries of the folder opened as `folder` in one listing, in the order the file system
// delivers them, without "." and "..". A listing that fails part-way keeps what was read.
struct Listing {
  std::vector<DirectoryEntry> entries;
  base::Error error;
};
Listing listFolder(const FileHandle& folder);

// Deletes the entry `name` (one element) of `folder` itself, through a handle opened on it without
// following: a file, a symbolic link or junction (never what it points to), or an empty folder.
// Failures keep their Windows codes: ERROR_SHARING_VIOLATION (32) for a file held open without
// delete sharing, ERROR_ACCESS_DENIED (5) for a running program (and for a read-only entry
// where Windows lacks the delete that ignores the attribute: Windows 7, Wine),
// ERROR_DIR_NOT_EMPTY (145) for a folder that still has entries, not-found when it is gone.
base::Error removeChild(const FolderHandle& folder, std::string_view name);

// Deletes the child folder `name` of `folder` with everything below it. A link, junction or other
// reparse point met inside is deleted itself and never entered. An entry already gone counts as
// deleted, and so does the whole tree when it is gone. On a failure the walk stops with the
// failing entry's error; what was deleted before stays deleted.
base::Error removeTree(const FolderHandle& folder, std::string_view name);

}  // namespace platform
