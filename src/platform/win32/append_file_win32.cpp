#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/append_file.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

// FILE_OPEN_IF's result in IO_STATUS_BLOCK.Information.
constexpr ULONG_PTR fileCreated = 2;

bool isPlainElement(std::string_view element) {
  return !element.empty() && element != "." && element != ".." &&
         element.find_first_of("\\/:") == std::string_view::npos;
}

// A self-relative-free descriptor: the DACL and the SIDs it points to live here as long as the
// descriptor is used.
struct ExplicitDescriptor {
  std::vector<std::vector<BYTE>> sids;
  std::vector<BYTE> acl;
  SECURITY_DESCRIPTOR descriptor{};
};

base::Error buildDescriptor(std::span<const AllowedAccess> access, ExplicitDescriptor& built) {
  DWORD aclSize = sizeof(ACL);
  for (const AllowedAccess& allowed : access) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(static_cast<WELL_KNOWN_SID_TYPE>(allowed.account), nullptr, sid.data(),
                            &size)) {
      return win32::lastError();
    }
    sid.resize(size);
    aclSize += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + size;
    built.sids.push_back(std::move(sid));
  }
  built.acl.resize(aclSize);
  auto* acl = reinterpret_cast<PACL>(built.acl.data());
  if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return win32::lastError();
  for (std::size_t i = 0; i < access.size(); ++i) {
    if (!AddAccessAllowedAce(acl, ACL_REVISION, access[i].mask, built.sids[i].data())) {
      return win32::lastError();
    }
  }
  if (!InitializeSecurityDescriptor(&built.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&built.descriptor, TRUE, acl, FALSE) ||
      // Protected: the folder's inheritable entries are not merged in.
      !SetSecurityDescriptorControl(&built.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return win32::lastError();
  }
  return {};
}

}  // namespace

base::Result<OpenedForAppend> openForAppend(const FolderHandle& folder, std::string_view name,
                                            std::span<const AllowedAccess> access) {
  if (!isPlainElement(name)) return windowsError(ERROR_INVALID_NAME);
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  const std::size_t bytes = wideName->size() * sizeof(wchar_t);
  if (bytes > std::numeric_limits<USHORT>::max() - sizeof(wchar_t)) {
    return windowsError(ERROR_FILENAME_EXCED_RANGE);
  }
  ExplicitDescriptor descriptor;
  if (auto error = buildDescriptor(access, descriptor); error.failed()) return error;
  UNICODE_STRING objectName;
  objectName.Buffer = wideName->data();
  objectName.Length = static_cast<USHORT>(bytes);
  objectName.MaximumLength = static_cast<USHORT>(bytes + sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, win32::native(folder),
                             &descriptor.descriptor);
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = NtCreateFile(
      &opened, SYNCHRONIZE | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
      FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN_IF,
      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (auto error = win32::fromNtStatus(status); error.failed()) return error;
  FileHandle handle(win32::toRaw(opened));
  auto information = win32::informationOf(opened, *wideName);
  if (!information) return information.error();
  return OpenedForAppend{std::move(handle), std::move(*information), io.Information == fileCreated};
}

base::Error appendTo(const FileHandle& file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(win32::native(file), bytes.data(), chunk, &written, nullptr)) {
      return win32::lastError();
    }
    if (written == 0) return windowsError(ERROR_WRITE_FAULT);
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace platform
