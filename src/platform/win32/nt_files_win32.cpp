#include "platform/win32/nt_files.h"

#include <limits>
#include <string>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

// Present in every ntdll since Windows NT; the SDK headers we build with do not declare it.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE FileHandle, HANDLE Event,
                                               PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                                               PIO_STATUS_BLOCK IoStatusBlock,
                                               PVOID FileInformation, ULONG Length,
                                               FILE_INFORMATION_CLASS FileInformationClass,
                                               BOOLEAN ReturnSingleEntry, PUNICODE_STRING FileName,
                                               BOOLEAN RestartScan);

namespace platform::win32 {
namespace {

HandleFileType handleFileType(HANDLE handle) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return HandleFileType::disk;
    case FILE_TYPE_CHAR:
      return HandleFileType::character;
    case FILE_TYPE_PIPE:
      return HandleFileType::pipe;
    default:
      return HandleFileType::unknown;
  }
}

}  // namespace

base::Result<KernelHandle> openNoFollow(HANDLE root, std::wstring_view name, ACCESS_MASK access,
                                        ULONG extraOptions, NTSTATUS* status) {
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  if (bytes > std::numeric_limits<USHORT>::max() - sizeof(wchar_t)) {
    return windowsError(ERROR_FILENAME_EXCED_RANGE);
  }
  std::wstring ownedName(name);
  UNICODE_STRING objectName;
  objectName.Buffer = ownedName.data();
  objectName.Length = static_cast<USHORT>(bytes);
  objectName.MaximumLength = static_cast<USHORT>(bytes + sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS created = NtCreateFile(
      &opened, access, &attributes, &io, nullptr, 0,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
      FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | extraOptions, nullptr, 0);
  if (status != nullptr) *status = created;
  if (auto error = fromNtStatus(created); error.failed()) return error;
  return KernelHandle(toRaw(opened));
}

base::Result<FileInformation> informationOf(HANDLE handle, std::wstring_view name) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return lastError();
  }
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return lastError();
  }
  FileInformation information;
  information.attributes = basic.FileAttributes;
  if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      return lastError();
    }
    information.reparseTag = tag.ReparseTag;
  }
  information.mode = modeOf(information.attributes, information.reparseTag, handleFileType(handle));
  information.modified = basic.LastWriteTime.QuadPart;
  information.size =
      standard.Directory ? 0 : static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  information.name = fromWide(name);
  // Without an identity the entry simply never counts as the same file as another.
  BY_HANDLE_FILE_INFORMATION identity{};
  if (GetFileInformationByHandle(handle, &identity)) {
    information.identity.volumeSerial = identity.dwVolumeSerialNumber;
    information.identity.fileIndex =
        (std::uint64_t{identity.nFileIndexHigh} << 32) | identity.nFileIndexLow;
    information.identity.known = true;
  }
  return information;
}

NTSTATUS queryDirectory(HANDLE folder, void* buffer, ULONG size, bool restart, ULONG& filled) {
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtQueryDirectoryFile(folder, nullptr, nullptr, nullptr, &io, buffer, size,
                           FileFullDirectoryInformation, FALSE, nullptr, restart ? TRUE : FALSE);
  filled = status >= 0 ? static_cast<ULONG>(io.Information) : 0;
  return status;
}

}  // namespace platform::win32
