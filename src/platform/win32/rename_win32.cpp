// Renaming through an open handle with the native call: the Win32 form of the same request
// (SetFileInformationByHandle with FileRenameInfo) refuses a root directory under Wine, and the
// native one takes it on every supported Windows.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "platform/rename.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

constexpr ACCESS_MASK renameAccess = DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
constexpr ULONG fileRenameInformationClass = 10;

// FILE_RENAME_INFORMATION: the fixed part, followed by the new name's UTF-16 units.
struct RenameHeader {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
};

bool isPlainElement(std::string_view element) {
  return !element.empty() && element != "." && element != ".." &&
         element.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace

base::Result<OpenedChild> openForRename(const FolderHandle& folder, std::string_view name) {
  if (!isPlainElement(name)) return windowsError(ERROR_INVALID_NAME);
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  auto opened = win32::openNoFollow(win32::native(folder), *wideName, renameAccess);
  if (!opened) return opened.error();
  auto information = win32::informationOf(win32::native(*opened), *wideName);
  if (!information) return information.error();
  return OpenedChild{EntryHandle(opened->release()), std::move(*information)};
}

base::Error renameOpened(const EntryHandle& entry, const FolderHandle& target,
                         std::string_view newName) {
  if (!isPlainElement(newName)) return windowsError(ERROR_INVALID_NAME);
  auto wideName = win32::toWide(newName);
  if (!wideName) return wideName.error();
  const std::size_t nameBytes = wideName->size() * sizeof(wchar_t);
  // The name starts right after the length field, inside the padding at the header's end.
  constexpr std::size_t nameOffset = offsetof(RenameHeader, fileNameLength) + sizeof(ULONG);
  std::vector<std::byte> buffer(std::max(nameOffset + nameBytes, sizeof(RenameHeader)));
  RenameHeader header{FALSE, win32::native(target), static_cast<ULONG>(nameBytes)};
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + nameOffset, wideName->data(), nameBytes);
  using Numeric = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  const auto call = reinterpret_cast<Numeric>(reinterpret_cast<void (*)()>(&NtSetInformationFile));
  IO_STATUS_BLOCK io{};
  return win32::fromNtStatus(call(win32::native(entry), &io, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), fileRenameInformationClass));
}

}  // namespace platform
