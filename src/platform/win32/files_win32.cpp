// Folder handles on the native API. Every name is opened relative to an already open folder, with
// the reparse point itself opened rather than followed, and examined on that very handle: a path
// is never parsed again as a whole, so nothing swapped in between a check and its use can
// redirect us.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

static_assert(fileAttributeReadonly == FILE_ATTRIBUTE_READONLY);
static_assert(fileAttributeHidden == FILE_ATTRIBUTE_HIDDEN);
static_assert(fileAttributeSystem == FILE_ATTRIBUTE_SYSTEM);
static_assert(fileAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(fileAttributeArchive == FILE_ATTRIBUTE_ARCHIVE);
static_assert(fileAttributeDevice == FILE_ATTRIBUTE_DEVICE);
static_assert(fileAttributeNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(fileAttributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(ioReparseTagMountPoint == IO_REPARSE_TAG_MOUNT_POINT);
static_assert(ioReparseTagSymlink == IO_REPARSE_TAG_SYMLINK);
static_assert(ioReparseTagDedup == IO_REPARSE_TAG_DEDUP);
static_assert(ioReparseTagAfUnix == IO_REPARSE_TAG_AF_UNIX);
static_assert(ioReparseTagCloudFiles == IO_REPARSE_TAG_CLOUD);

namespace {

using win32::KernelHandle;

constexpr NTSTATUS statusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);
// What some file systems answer instead when a folder has no entries at all.
constexpr NTSTATUS statusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr ULONG listingBuffer = 64 * 1024;
constexpr DWORD readChunk = 64 * 1024;

// One entry name: no separator (a forward slash is none in native names, and never part of a
// name), no "." or "..", and no colon, which would name a stream or a drive.
bool isPlainElement(std::string_view element) {
  return !element.empty() && element != "." && element != ".." &&
         element.find_first_of("\\/:") == std::string_view::npos;
}

base::Error invalidName() { return windowsError(ERROR_INVALID_NAME); }

// One record of a FILE_FULL_DIR_INFORMATION listing, read without assuming its alignment.
struct ListedRecord {
  ULONG next = 0;
  ULONG attributes = 0;
  ULONG reparseTag = 0;
  std::wstring name;
};

bool readRecord(const std::byte* data, std::size_t available, ListedRecord& record) {
  constexpr std::size_t fixed = offsetof(FILE_FULL_DIR_INFORMATION, FileName);
  if (available < fixed) return false;
  FILE_FULL_DIR_INFORMATION header;
  std::memcpy(&header, data, fixed);
  if (header.FileNameLength > available - fixed) return false;
  record.next = header.NextEntryOffset;
  record.attributes = header.FileAttributes;
  // For a reparse point the field of the extended attributes' size holds its tag.
  record.reparseTag =
      (header.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? header.EaSize : 0;
  record.name.resize(header.FileNameLength / sizeof(wchar_t));
  std::memcpy(record.name.data(), data + fixed, record.name.size() * sizeof(wchar_t));
  return true;
}

}  // namespace

void FolderTag::close(std::uintptr_t raw) noexcept { CloseHandle(win32::toHandle(raw)); }
void FileTag::close(std::uintptr_t raw) noexcept { CloseHandle(win32::toHandle(raw)); }
void EntryTag::close(std::uintptr_t raw) noexcept { CloseHandle(win32::toHandle(raw)); }

base::Result<FolderHandle> openVolumeRoot(std::string_view drive) {
  auto wideDrive = win32::toWide(drive);
  if (!wideDrive) return wideDrive.error();
  if (wideDrive->size() != 2 || (*wideDrive)[1] != L':' || (*wideDrive)[0] == L'\\' ||
      (*wideDrive)[0] == L'/') {
    return invalidName();
  }
  auto root = win32::openNoFollow(nullptr, L"\\??\\" + *wideDrive + L"\\", win32::folderAccess,
                                  FILE_DIRECTORY_FILE);
  if (!root) return root.error();
  return FolderHandle(root->release());
}

base::Result<OpenedChild> openChild(const FolderHandle& folder, std::string_view name) {
  if (!isPlainElement(name)) return invalidName();
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  // Not restricted to folders: whatever stands under the name is opened and examined, so that
  // the caller sees a file where it expected a folder and refuses it.
  auto child = win32::openNoFollow(win32::native(folder), *wideName, win32::folderAccess);
  if (!child) return child.error();
  auto information = win32::informationOf(win32::native(*child), *wideName);
  if (!information) return information.error();
  return OpenedChild{EntryHandle(child->release()), std::move(*information)};
}

base::Result<FileInformation> examine(const FolderHandle& folder, std::string_view name) {
  if (!isPlainElement(name)) return invalidName();
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  auto entry = win32::openNoFollow(win32::native(folder), *wideName, win32::examineAccess);
  if (!entry) return entry.error();
  return win32::informationOf(win32::native(*entry), *wideName);
}

base::Result<FileHandle> openForReading(const FolderHandle& folder, std::string_view name) {
  if (!isPlainElement(name)) return invalidName();
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  auto file = win32::openNoFollow(win32::native(folder), *wideName, win32::readAccess);
  if (!file) return file.error();
  return FileHandle(file->release());
}

namespace {

ReadResult readHandle(HANDLE handle, std::size_t limit) {
  ReadResult result;
  while (result.bytes.size() < limit) {
    const std::size_t have = result.bytes.size();
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(limit - have, readChunk));
    result.bytes.resize(have + wanted);
    // Explicit offsets read from the start whatever the handle's position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(have & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(have) >> 32);
    DWORD got = 0;
    const BOOL read = ReadFile(handle, result.bytes.data() + have, wanted, &got, &at);
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    result.bytes.resize(have + got);
    if (error == ERROR_HANDLE_EOF || (read && got == 0)) break;
    if (error != ERROR_SUCCESS) {
      result.error = windowsError(error);
      break;
    }
  }
  return result;
}

}  // namespace

ReadResult readAtMost(const FileHandle& file, std::size_t limit) {
  return readHandle(win32::native(file), limit);
}
ReadResult readAtMost(const EntryHandle& entry, std::size_t limit) {
  return readHandle(win32::native(entry), limit);
}

namespace {

Listing listHandle(HANDLE folder) {
  Listing listing;
  // 8-byte units: the records hold 64-bit fields.
  std::vector<ULONGLONG> buffer(listingBuffer / sizeof(ULONGLONG));
  const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
  for (bool first = true;; first = false) {
    ULONG filled = 0;
    const NTSTATUS status =
        win32::queryDirectory(folder, buffer.data(), listingBuffer, first, filled);
    if (status == statusNoMoreFiles || (first && status == statusNoSuchFile)) break;
    if (auto error = win32::fromNtStatus(status); error.failed()) {
      listing.error = error;
      break;
    }
    for (std::size_t offset = 0; offset < filled;) {
      ListedRecord record;
      if (!readRecord(bytes + offset, filled - offset, record)) {
        listing.error = windowsError(ERROR_INVALID_DATA);
        return listing;
      }
      if (record.name != L"." && record.name != L"..") {
        listing.entries.push_back(DirectoryEntry{
            win32::fromWide(record.name),
            modeOf(record.attributes, record.reparseTag, HandleFileType::disk),
            std::u16string(record.name.begin(), record.name.end()), record.attributes});
      }
      if (record.next == 0) break;
      offset += record.next;
    }
  }
  return listing;
}

}  // namespace

Listing listFolder(const FolderHandle& folder) { return listHandle(win32::native(folder)); }

base::Result<FileInformation> examineOpened(const FileHandle& file) {
  return win32::informationOf(win32::native(file), L"");
}

}  // namespace platform

// Deletion through the handle that was examined: each entry is opened relative to its folder's
// handle without following a reparse point, so a link or junction goes as itself and a folder
// swapped for one after its listing is never entered.
namespace platform {
namespace {

// Attributes are written to clear a read-only mark before a deletion that would refuse it.
constexpr ACCESS_MASK deleteAccess =
    DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK listAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// A file deleted as the listing shows it needs nothing but the deletion.
constexpr ACCESS_MASK fileDeleteAccess = DELETE | SYNCHRONIZE;

// The classes by number: the SDK headers we build with hide the extended one (and enabling it
// would shift later values), and its number lies outside their enumeration.
constexpr ULONG dispositionClassEx = 64;
constexpr ULONG dispositionClass = 13;
constexpr ULONG dispositionDelete = 0x1;
constexpr ULONG dispositionPosixSemantics = 0x2;
constexpr ULONG dispositionIgnoreReadonly = 0x10;
constexpr NTSTATUS statusNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS statusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003);
constexpr NTSTATUS statusInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS statusNotSupported = static_cast<NTSTATUS>(0xC00000BB);
constexpr NTSTATUS statusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS statusCannotDelete = static_cast<NTSTATUS>(0xC0000121);

// NtSetInformationFile with the class passed as its number, which is how the call receives it.
NTSTATUS setInformation(HANDLE handle, void* data, ULONG size, ULONG informationClass) {
  using Numeric = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  const auto call = reinterpret_cast<Numeric>(reinterpret_cast<void (*)()>(&NtSetInformationFile));
  IO_STATUS_BLOCK io{};
  return call(handle, &io, data, size, informationClass);
}

bool unsupported(NTSTATUS status) {
  return status == statusInvalidInfoClass || status == statusNotImplemented ||
         status == statusNotSupported || status == statusInvalidParameter;
}

NTSTATUS setDispositionEx(HANDLE handle, ULONG flags) {
  return setInformation(handle, &flags, sizeof flags, dispositionClassEx);
}

// An entry whose permissions grant deletion without the right to change its attributes can still
// go where no read-only mark stands in the way, so that right is dropped when it is refused.
base::Result<KernelHandle> openToDelete(HANDLE folder, std::wstring_view name,
                                        ACCESS_MASK& access) {
  auto opened = win32::openNoFollow(folder, name, access);
  if (!opened && base::hasWindowsCode(opened.error(), ERROR_ACCESS_DENIED)) {
    access &= ~static_cast<ACCESS_MASK>(FILE_WRITE_ATTRIBUTES);
    opened = win32::openNoFollow(folder, name, access);
  }
  return opened;
}

// The stored form of one entry name: what isPlainElement asks of the converted one.
bool isPlainStoredElement(std::wstring_view element) {
  return !element.empty() && element != L"." && element != L".." &&
         element.find_first_of(L"\\/:") == std::wstring_view::npos;
}

ACCESS_MASK removalAccess(RemovalAccess access) {
  ACCESS_MASK mask = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  if (access.writeAttributes) mask |= FILE_WRITE_ATTRIBUTES;
  if (access.readData) mask |= FILE_READ_DATA;
  if (access.list) mask |= listAccess;
  return mask;
}

base::Result<EntryHandle> openStoredEntry(const FolderHandle& folder, std::wstring_view wideName,
                                          RemovalAccess access) {
  auto opened = win32::openNoFollow(win32::native(folder), wideName, removalAccess(access),
                                    access.directoryOnly ? FILE_DIRECTORY_FILE : 0);
  if (!opened) return opened.error();
  return EntryHandle(opened->release());
}

}  // namespace

base::Result<EntryHandle> openEntryForRemoval(const FolderHandle& folder, std::string_view name,
                                              RemovalAccess access) {
  if (!isPlainElement(name)) return invalidName();
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  return openStoredEntry(folder, *wideName, access);
}

base::Result<EntryHandle> openEntryForRemoval(const FolderHandle& folder,
                                              const DirectoryEntry& listed, RemovalAccess access) {
  const std::wstring wideName(listed.storedName.begin(), listed.storedName.end());
  if (!isPlainStoredElement(wideName)) return invalidName();
  return openStoredEntry(folder, wideName, access);
}

base::Result<EntryHandle> reopenEntry(const EntryHandle& entry, RemovalAccess access) {
  auto opened = win32::openNoFollow(win32::native(entry), L"", removalAccess(access),
                                    access.directoryOnly ? FILE_DIRECTORY_FILE : 0);
  if (!opened) return opened.error();
  return EntryHandle(opened->release());
}

base::Result<FileInformation> examineKind(const EntryHandle& entry) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(win32::native(entry), FileAttributeTagInfo, &tag, sizeof tag)) {
    return win32::lastError();
  }
  FileInformation information;
  information.attributes = tag.FileAttributes;
  information.reparseTag =
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? tag.ReparseTag : 0;
  information.mode = modeOf(information.attributes, information.reparseTag, HandleFileType::disk);
  return information;
}

base::Result<std::uint32_t> linkCountOpened(const EntryHandle& entry) {
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(win32::native(entry), FileStandardInfo, &standard,
                                    sizeof standard)) {
    return win32::lastError();
  }
  return static_cast<std::uint32_t>(standard.NumberOfLinks);
}

base::Result<OpenedChild> openForReadingAndRemoval(const FolderHandle& folder,
                                                   std::string_view name) {
  if (!isPlainElement(name)) return invalidName();
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  ACCESS_MASK access = deleteAccess | FILE_READ_DATA;
  auto opened = openToDelete(win32::native(folder), *wideName, access);
  if (!opened) return opened.error();
  auto information = win32::informationOf(win32::native(*opened), *wideName);
  if (!information) return information.error();
  return OpenedChild{EntryHandle(opened->release()), std::move(*information)};
}

DispositionResult setDisposition(const EntryHandle& entry, DispositionForm form) {
  const HANDLE handle = win32::native(entry);
  NTSTATUS status = 0;
  if (form == DispositionForm::legacy) {
    // FILE_DISPOSITION_INFORMATION is this one flag (its field's name collides with a macro).
    BOOLEAN deleteFile = TRUE;
    status = setInformation(handle, &deleteFile, sizeof deleteFile, dispositionClass);
  } else {
    ULONG flags = dispositionDelete | dispositionPosixSemantics;
    if (form == DispositionForm::posixIgnoringReadonly) flags |= dispositionIgnoreReadonly;
    status = setDispositionEx(handle, flags);
  }
  DispositionResult result{win32::fromNtStatus(status), DispositionRefusal::none};
  if (!result.error.failed()) return result;
  if (form != DispositionForm::legacy && status == statusInvalidParameter) {
    result.refusal = DispositionRefusal::flagRefused;
  } else if (form != DispositionForm::legacy && unsupported(status)) {
    result.refusal = DispositionRefusal::classMissing;
  } else {
    result.refusal = DispositionRefusal::other;
  }
  return result;
}

FileForDeletion openFileForDeletion(const FolderHandle& folder, const DirectoryEntry& listed,
                                    bool deleteOnClose) {
  FileForDeletion result;
  const std::wstring wideName(listed.storedName.begin(), listed.storedName.end());
  if (!isPlainStoredElement(wideName)) {
    result.error = invalidName();
    result.refusal = OpenRefusal::other;
    return result;
  }
  const ULONG options = FILE_NON_DIRECTORY_FILE | (deleteOnClose ? FILE_DELETE_ON_CLOSE : 0);
  NTSTATUS status = 0;
  auto opened =
      win32::openNoFollow(win32::native(folder), wideName, fileDeleteAccess, options, &status);
  if (opened) {
    result.handle = EntryHandle(opened->release());
    return result;
  }
  result.error = opened.error();
  result.refusal = status == statusCannotDelete       ? OpenRefusal::cannotDelete
                   : status == statusFileIsADirectory ? OpenRefusal::isDirectory
                                                      : OpenRefusal::other;
  return result;
}

base::Error setAttributesOpened(const EntryHandle& entry, std::uint32_t attributes) {
  constexpr DWORD kindBits = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  FILE_BASIC_INFO basic{};
  // Zero times stay as they are; zero attributes would too, so "none" is FILE_ATTRIBUTE_NORMAL.
  basic.FileAttributes = attributes & ~kindBits;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(win32::native(entry), FileBasicInfo, &basic, sizeof basic)) {
    return win32::lastError();
  }
  return {};
}

}  // namespace platform
