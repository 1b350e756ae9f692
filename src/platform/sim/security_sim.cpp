// Security descriptors on the simulated machine. Checkpoints, each with the entry's full path:
// NtCreateFile (the open), GetFileInformationByHandleEx (its examination), GetSecurityInfo,
// GetSecurityDescriptorOwner, GetSecurityDescriptorDacl and GetAce (once per entry read), so that
// a fault can strike at every call; ConvertSidToStringSidW with the SID's string form.

#include <mutex>

#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/security.h"
#include "platform/sim/calls.h"
#include "platform/sim/security_editor.h"
#include "platform/sim/sid_text.h"

namespace platform {
namespace {

constexpr std::uint32_t errorInvalidName = 123;

// The path of the child `name` of the caller's folder handle; empty when it is no such handle.
std::string childPath(std::uintptr_t raw, std::string_view name) {
  auto caller = sim::currentCaller();
  if (!caller) return {};
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  const sim::HandleEntry* handle = state.handles.find(raw, sim::ObjectKind::folder);
  if (handle == nullptr || handle->owner != caller->process->id()) return {};
  const sim::OpenFile* open = state.files.opened(handle->object);
  if (open == nullptr) return {};
  return base::winpath::join({state.files.pathOf(open->index), name});
}

base::Error faultAt(sim::Operation operation, const std::string& subject) {
  auto caller = sim::enter(operation, subject);
  return caller ? base::Error() : caller.error();
}

ObjectSecurity readDescriptor(const ObjectSecurity& stored, const std::string& subject) {
  ObjectSecurity security;
  if (auto failed = faultAt("GetSecurityDescriptorOwner", subject); failed.failed()) {
    security.ownerError = failed;
  } else {
    security.owner = stored.owner;
  }
  if (auto failed = faultAt("GetSecurityDescriptorDacl", subject); failed.failed()) {
    security.daclError = failed;
    return security;
  }
  security.daclPresent = stored.daclPresent;
  security.daclNull = stored.daclNull;
  if (!stored.daclPresent || stored.daclNull) return security;
  for (const AccessEntry& entry : stored.entries) {
    if (auto failed = faultAt("GetAce", subject); failed.failed()) {
      security.entries.push_back(AccessEntry{0, 0, 0, {}, failed});
      break;
    }
    AccessEntry read = entry;
    // Only allow and deny entries have their SID where the program reads it.
    if (read.type != aceAccessAllowed && read.type != aceAccessDenied) read.sid.clear();
    security.entries.push_back(std::move(read));
  }
  return security;
}

}  // namespace

base::Result<ExaminedSecurity> securityOfChild(const FolderHandle& folder, std::string_view name) {
  if (auto wide = base::toUtf16(name); !wide) return wide.error();
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  const std::string subject = childPath(folder.raw(), name);
  ExaminedSecurity examined;
  ObjectSecurity stored;
  {
    auto caller = sim::enterLocked("NtCreateFile", subject);
    if (!caller) return caller.error();
    sim::MachineState& state = *caller->state;
    const sim::HandleEntry* handle = state.handles.find(folder.raw(), sim::ObjectKind::folder);
    if (handle == nullptr || handle->owner != caller->process->id()) {
      return windowsError(errorInvalidHandle);
    }
    const sim::OpenFile* open = state.files.opened(handle->object);
    if (open == nullptr) return windowsError(errorInvalidHandle);
    std::uint64_t found = 0;
    if (auto code = state.files.findIn(open->index, name, found); code != errorSuccess) {
      return windowsError(code);
    }
    examined.information = state.files.information(found);
    stored = state.security.of(found);
  }
  if (auto failed = faultAt("GetFileInformationByHandleEx", subject); failed.failed())
    return failed;
  if (auto failed = faultAt("GetSecurityInfo", subject); failed.failed()) return failed;
  examined.security = readDescriptor(stored, subject);
  return examined;
}

bool isWellKnownSid(std::string_view sid, WellKnownSid kind) {
  const std::string text = sim::sidToString(sid);
  if (text.empty()) return false;
  switch (kind) {
    case WellKnownSid::localSystem:
      return text == sim::localSystemSid;
    case WellKnownSid::builtinAdministrators:
      return text == sim::administratorsSid;
    case WellKnownSid::builtinUsers:
      return text == sim::usersSid;
  }
  return false;
}

std::string sidString(std::string_view sid) {
  std::string text = sim::sidToString(sid);
  if (text.empty()) return {};
  if (!sim::enter("ConvertSidToStringSidW", text)) return {};
  return text;
}

}  // namespace platform

namespace sim {

bool setSecurity(std::string_view path, platform::ObjectSecurity security) {
  MachineState* state = currentState();
  if (state == nullptr) return false;
  std::lock_guard lock(state->mutex);
  std::uint64_t index = 0;
  if (state->files.find(path, index) != platform::errorSuccess) return false;
  state->security.set(index, std::move(security));
  return true;
}

platform::AccessEntry accessEntry(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                                  std::string_view sid) {
  return {type, flags, mask, sidFromString(sid).value_or(std::string(sid)), {}};
}

platform::ObjectSecurity descriptor(std::string_view owner,
                                    std::vector<platform::AccessEntry> entries) {
  platform::ObjectSecurity security;
  security.owner = sidFromString(owner).value_or(std::string(owner));
  security.daclPresent = true;
  security.entries = std::move(entries);
  return security;
}

}  // namespace sim
