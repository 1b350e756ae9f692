// Security descriptors read through the handle that was opened and examined, so that the owner and
// DACL judged are those of the very entry the caller goes on to use.

#include <windows.h>
#include <accctrl.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <memory>

#include "platform/security.h"
#include "platform/win32/nt_files.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

static_assert(aceAccessAllowed == ACCESS_ALLOWED_ACE_TYPE);
static_assert(aceAccessDenied == ACCESS_DENIED_ACE_TYPE);
static_assert(aceAccessAllowedObject == ACCESS_ALLOWED_OBJECT_ACE_TYPE);
static_assert(aceAccessAllowedCallback == ACCESS_ALLOWED_CALLBACK_ACE_TYPE);
static_assert(aceInheritOnly == INHERIT_ONLY_ACE);
static_assert(static_cast<std::uint32_t>(WellKnownSid::localSystem) == WinLocalSystemSid);
static_assert(static_cast<std::uint32_t>(WellKnownSid::builtinAdministrators) ==
              WinBuiltinAdministratorsSid);
static_assert(static_cast<std::uint32_t>(WellKnownSid::builtinUsers) == WinBuiltinUsersSid);

namespace {

constexpr ACCESS_MASK securityAccess = SYNCHRONIZE | READ_CONTROL | FILE_READ_ATTRIBUTES;

struct LocalFreer {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

std::string sidBytes(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

// Allow and deny entries: the header, the mask, then the SID.
AccessEntry entryAt(PACL dacl, DWORD index) {
  AccessEntry entry;
  void* raw = nullptr;
  if (!GetAce(dacl, index, &raw)) {
    entry.error = win32::lastError();
    return entry;
  }
  const auto* header = static_cast<const ACE_HEADER*>(raw);
  entry.type = header->AceType;
  entry.flags = header->AceFlags;
  if (entry.type == ACCESS_ALLOWED_ACE_TYPE || entry.type == ACCESS_DENIED_ACE_TYPE) {
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    entry.mask = allowed->Mask;
    entry.sid = sidBytes(const_cast<DWORD*>(&allowed->SidStart));
  } else if (header->AceSize >= sizeof(ACE_HEADER) + sizeof(ACCESS_MASK)) {
    std::memcpy(&entry.mask, static_cast<const char*>(raw) + sizeof(ACE_HEADER),
                sizeof(ACCESS_MASK));
  }
  return entry;
}

ObjectSecurity securityOf(PSECURITY_DESCRIPTOR descriptor) {
  ObjectSecurity security;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted)) {
    security.ownerError = win32::lastError();
  } else {
    security.owner = sidBytes(owner);
  }
  BOOL present = FALSE;
  BOOL daclDefaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted)) {
    security.daclError = win32::lastError();
    return security;
  }
  security.daclPresent = present != FALSE;
  security.daclNull = security.daclPresent && dacl == nullptr;
  if (dacl == nullptr) return security;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    security.entries.push_back(entryAt(dacl, index));
    if (security.entries.back().error.failed()) break;
  }
  return security;
}

}  // namespace

base::Result<ExaminedSecurity> securityOfChild(const FolderHandle& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string_view::npos) {
    return windowsError(ERROR_INVALID_NAME);
  }
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  auto child = win32::openNoFollow(win32::native(folder), *wideName, securityAccess);
  if (!child) return child.error();
  auto information = win32::informationOf(win32::native(*child), *wideName);
  if (!information) return information.error();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(win32::native(*child), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return windowsError(status);
  LocalMemory owned(descriptor);
  return ExaminedSecurity{std::move(*information), securityOf(descriptor)};
}

namespace {

// The length a SID's own header announces must be the length held, or the calls would read past.
bool wellFormed(std::string& sid) {
  if (sid.size() < 8) return false;
  const auto count = static_cast<unsigned char>(sid[1]);
  return sid.size() == 8 + 4 * std::size_t{count} && IsValidSid(sid.data());
}

}  // namespace

bool isWellKnownSid(std::string_view sid, WellKnownSid kind) {
  std::string copy(sid);
  if (!wellFormed(copy)) return false;
  return IsWellKnownSid(copy.data(), static_cast<WELL_KNOWN_SID_TYPE>(kind)) != FALSE;
}

std::string sidString(std::string_view sid) {
  std::string copy(sid);
  if (!wellFormed(copy)) return {};
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(copy.data(), &text)) return {};
  LocalMemory owned(text);
  return win32::fromWide(text);
}

}  // namespace platform
