// Appending to files on the simulated machine. The open passes NtCreateFile and its examination
// GetFileInformationByHandleEx, each write WriteFile, all with the file's full path.

#include <mutex>

#include "base/utf.h"
#include "base/winpath.h"
#include "platform/append_file.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/sim/calls.h"
#include "platform/sim/sid_text.h"

namespace platform {
namespace {

constexpr std::uint32_t errorInvalidName = 123;

std::string_view sidTextOf(WellKnownSid account) {
  switch (account) {
    case WellKnownSid::localSystem:
      return sim::localSystemSid;
    case WellKnownSid::builtinAdministrators:
      return sim::administratorsSid;
    case WellKnownSid::builtinUsers:
      return sim::usersSid;
  }
  return {};
}

// The entry behind one of the caller's handles of this kind; 0 when it is none.
std::uint64_t entryBehind(const sim::MachineState& state, const sim::Process& caller,
                          std::uintptr_t raw, sim::ObjectKind kind) {
  const sim::HandleEntry* handle = state.handles.find(raw, kind);
  if (handle == nullptr || handle->owner != caller.id()) return 0;
  const sim::OpenFile* open = state.files.opened(handle->object);
  return open == nullptr ? 0 : open->index;
}

std::string pathBehind(std::uintptr_t raw, sim::ObjectKind kind, std::string_view name) {
  auto caller = sim::currentCaller();
  if (!caller) return std::string(name);
  std::lock_guard lock(caller->state->mutex);
  const std::uint64_t index = entryBehind(*caller->state, *caller->process, raw, kind);
  if (index == 0) return std::string(name);
  const std::string path = caller->state->files.pathOf(index);
  return name.empty() ? path : base::winpath::join({path, name});
}

}  // namespace

base::Result<OpenedForAppend> openForAppend(const FolderHandle& folder, std::string_view name,
                                            std::span<const AllowedAccess> access) {
  if (auto wide = base::toUtf16(name); !wide) return wide.error();
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  const std::string subject = pathBehind(folder.raw(), sim::ObjectKind::folder, name);
  OpenedForAppend opened;
  std::uint64_t index = 0;
  {
    auto caller = sim::enterLocked("NtCreateFile", subject);
    if (!caller) return caller.error();
    sim::MachineState& state = *caller->state;
    const std::uint64_t parent =
        entryBehind(state, *caller->process, folder.raw(), sim::ObjectKind::folder);
    if (parent == 0) return windowsError(errorInvalidHandle);
    const std::uint32_t found = state.files.findIn(parent, name, index);
    if (found == errorFileNotFound) {
      if (auto code = state.files.writeFile(subject, {}); code != errorSuccess) {
        return windowsError(code);
      }
      (void)state.files.findIn(parent, name, index);
      ObjectSecurity security;
      // The creator's default owner: an elevated administrator's token names the group.
      security.owner = sim::sidFromString(sim::administratorsSid).value_or("");
      security.daclPresent = true;
      for (const AllowedAccess& allowed : access) {
        security.entries.push_back({aceAccessAllowed,
                                    0,
                                    allowed.mask,
                                    sim::sidFromString(sidTextOf(allowed.account)).value_or(""),
                                    {}});
      }
      state.security.set(index, std::move(security));
      opened.created = true;
    } else if (found != errorSuccess) {
      return windowsError(found);
    } else {
      const sim::FileEntry* entry = state.files.entry(index);
      if (entry->deletePending) return windowsError(errorAccessDenied);
      // FILE_NON_DIRECTORY_FILE: STATUS_FILE_IS_A_DIRECTORY, for a folder and for a link that
      // is one (a junction, a directory symbolic link) alike.
      if (entry->directory) return windowsError(errorAccessDenied);
    }
    opened.handle = FileHandle(state.handles.open(sim::ObjectKind::file, caller->process->id(),
                                                  state.files.open(index, caller->process->id())));
  }
  auto caller = sim::enterLocked("GetFileInformationByHandleEx", subject);
  if (!caller) return caller.error();
  opened.information = caller->state->files.information(index);
  return opened;
}

base::Error appendTo(const FileHandle& file, std::string_view bytes) {
  auto caller = sim::enterLocked("WriteFile", pathBehind(file.raw(), sim::ObjectKind::file, {}));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const std::uint64_t index =
      entryBehind(state, *caller->process, file.raw(), sim::ObjectKind::file);
  if (index == 0) return windowsError(errorInvalidHandle);
  state.files.entry(index)->data.append(bytes);
  return {};
}

}  // namespace platform
