// Folder and file handles on the simulated machine. Each call passes the checkpoint of the
// Win32 or NT call it stands for, with the full path of the entry as its subject: NtCreateFile
// for every open (the volume root is "C:\"), GetFileInformationByHandleEx and then
// GetFileInformationByHandle for the examination of an opened entry, ReadFile for each chunk read
// (64 KiB at most), and NtQueryDirectoryFile once per listed entry and once more for the end of the
// listing, so that a fault can strike at any point of a listing or a read.

#include <algorithm>
#include <optional>
#include <vector>
#include <mutex>

#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

constexpr std::uint32_t errorInvalidFunction = 1;
constexpr std::uint32_t errorInvalidName = 123;
constexpr std::size_t readChunk = 65536;

// The entry behind an open folder or file handle of the calling process.
std::uint32_t entryOf(const sim::MachineState& state, const sim::Process& caller,
                      std::uintptr_t raw, std::uint64_t& index) {
  const sim::HandleEntry* handle = state.handles.find(raw, sim::ObjectKind::folder);
  if (handle == nullptr) handle = state.handles.find(raw, sim::ObjectKind::file);
  if (handle == nullptr || handle->owner != caller.id()) return errorInvalidHandle;
  const sim::OpenFile* open = state.files.opened(handle->object);
  if (open == nullptr) return errorInvalidHandle;
  index = open->index;
  return errorSuccess;
}

// The full path of what `name` names below the handle's entry, or `name` alone when the handle
// is no handle of the caller's.
std::string subjectOf(std::uintptr_t raw, std::string_view name) {
  auto caller = sim::currentCaller();
  if (!caller) return std::string(name);
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  std::uint64_t index = 0;
  if (entryOf(state, *caller->process, raw, index) != errorSuccess) return std::string(name);
  const std::string folder = state.files.pathOf(index);
  if (name.empty() || name == ".") return folder;
  return base::winpath::join({folder, name});
}

base::Error checkText(std::string_view text) {
  if (auto wide = base::toUtf16(text); !wide) return wide.error();
  return {};
}

// NtCreateFile relative to `folder` without following a reparse point: the opened entry's index.
base::Result<std::uint64_t> openRelative(const FolderHandle& folder, std::string_view name,
                                         const std::string& subject) {
  if (auto failed = checkText(name)) return failed;
  auto caller = sim::enter("NtCreateFile", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  std::uint64_t parent = 0;
  if (auto code = entryOf(state, *caller->process, folder.raw(), parent); code != errorSuccess) {
    return windowsError(code);
  }
  std::uint64_t found = 0;
  if (auto code = state.files.resolve(parent, name, found); code != errorSuccess) {
    return windowsError(code);
  }
  return found;
}

// The examination of the opened entry, as it is now: GetFileInformationByHandleEx for its
// attributes, size and time, whose failure fails the examination, then GetFileInformationByHandle
// for its identity, whose failure leaves the identity unknown.
base::Result<FileInformation> examineOpened(std::uint64_t index, const std::string& subject) {
  FileInformation information;
  {
    auto caller = sim::enter("GetFileInformationByHandleEx", subject);
    if (!caller) return caller.error();
    sim::MachineState& state = *caller->state;
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    information = state.files.information(index);
  }
  auto caller = sim::enter("GetFileInformationByHandle", subject);
  if (!caller) {
    if (base::hasWindowsCode(caller.error(), sim::errorProcessAborted)) return caller.error();
    information.identity = FileIdentity{};
  }
  return information;
}

std::uintptr_t addHandle(sim::MachineState& state, sim::ObjectKind kind, std::uint32_t process,
                         std::uint64_t index) {
  return state.handles.open(kind, process, state.files.open(index, process));
}

template <class Handle>
base::Result<Handle> handleFor(std::uint64_t index, sim::ObjectKind kind) {
  auto caller = sim::currentCaller();
  if (!caller) return windowsError(errorInvalidHandle);
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  return Handle(addHandle(state, kind, caller->process->id(), index));
}

}  // namespace

void FolderTag::close(std::uintptr_t raw) noexcept { sim::closeCallerHandle("CloseHandle", raw); }
void FileTag::close(std::uintptr_t raw) noexcept { sim::closeCallerHandle("CloseHandle", raw); }

base::Result<FolderHandle> openVolumeRoot(std::string_view drive) {
  if (auto failed = checkText(drive)) return failed;
  auto caller = sim::enter("NtCreateFile", std::string(drive) + "\\");
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  std::uint64_t root = 0;
  if (auto code = state.files.volumeRoot(drive, root); code != errorSuccess) {
    return windowsError(code);
  }
  return FolderHandle(addHandle(state, sim::ObjectKind::folder, caller->process->id(), root));
}

base::Result<OpenedChild> openChild(const FolderHandle& folder, std::string_view name) {
  if (auto failed = checkText(name)) return failed;
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  const std::string subject = subjectOf(folder.raw(), name);
  auto opened = openRelative(folder, name, subject);
  if (!opened) return opened.error();
  auto handle = handleFor<FolderHandle>(*opened, sim::ObjectKind::folder);
  if (!handle) return handle.error();
  auto information = examineOpened(*opened, subject);
  if (!information) return information.error();
  return OpenedChild{std::move(*handle), std::move(*information)};
}

base::Result<FileInformation> examine(const FolderHandle& folder, std::string_view name) {
  const std::string subject = subjectOf(folder.raw(), name);
  auto opened = openRelative(folder, name, subject);
  if (!opened) return opened.error();
  return examineOpened(*opened, subject);
}

base::Result<FileHandle> openForReading(const FolderHandle& folder, std::string_view name) {
  auto opened = openRelative(folder, name, subjectOf(folder.raw(), name));
  if (!opened) return opened.error();
  return handleFor<FileHandle>(*opened, sim::ObjectKind::file);
}

ReadResult readAtMost(const FileHandle& file, std::size_t limit) {
  ReadResult result;
  const std::string subject = subjectOf(file.raw(), {});
  for (;;) {
    auto caller = sim::enter("ReadFile", subject);
    if (!caller) {
      result.error = caller.error();
      return result;
    }
    sim::MachineState& state = *caller->state;
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) {
      result.error = sim::processAbortedError();
      return result;
    }
    std::uint64_t index = 0;
    if (auto code = entryOf(state, *caller->process, file.raw(), index); code != errorSuccess) {
      result.error = windowsError(code);
      return result;
    }
    const sim::FileEntry* entry = state.files.entry(index);
    if (entry->directory) {
      result.error = windowsError(errorInvalidFunction);
      return result;
    }
    const std::size_t offset = result.bytes.size();
    const std::size_t wanted = std::min(readChunk, limit - offset);
    const std::size_t available = entry->data.size() > offset ? entry->data.size() - offset : 0;
    const std::size_t taken = std::min(wanted, available);
    result.bytes.append(entry->data, offset, taken);
    // The end of the file shows as a read of nothing.
    if (taken == 0 || result.bytes.size() == limit) return result;
  }
}

Listing listFolder(const FileHandle& folder) {
  Listing listing;
  const std::string subject = subjectOf(folder.raw(), {});
  for (std::size_t position = 0;; ++position) {
    auto caller = sim::enter("NtQueryDirectoryFile", subject);
    if (!caller) {
      listing.error = caller.error();
      return listing;
    }
    sim::MachineState& state = *caller->state;
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) {
      listing.error = sim::processAbortedError();
      return listing;
    }
    std::uint64_t index = 0;
    if (auto code = entryOf(state, *caller->process, folder.raw(), index); code != errorSuccess) {
      listing.error = windowsError(code);
      return listing;
    }
    if (!state.files.entry(index)->directory) {
      listing.error = windowsError(errorInvalidParameter);
      return listing;
    }
    // Each call reads the folder as it is then, one entry on from the last.
    auto entry = state.files.listed(index, position);
    if (!entry) return listing;
    listing.entries.push_back(std::move(*entry));
  }
}

}  // namespace platform

// Deletion, as on Windows 10 with POSIX semantics and read-only attributes ignored: the entry is
// opened relative to its folder without following (NtCreateFile, the entry's path), which fails
// with ERROR_SHARING_VIOLATION while anyone holds it open without delete sharing, and is then
// deleted through that open (NtSetInformationFile, the entry's path), which takes its name at once
// even while others hold it with delete sharing; a read-only file goes like any other. The image of
// a running process (found by the path the process was started from) is refused with
// ERROR_ACCESS_DENIED, a folder that still has entries with ERROR_DIR_NOT_EMPTY. An open stands
// for its entry wherever that entry is moved meanwhile. A tree is walked like the Windows backend
// walks it: each folder lists its first entry not yet handled (NtQueryDirectoryFile, the folder's
// path), non-folders go at once, plain folders are emptied first, and an emptied folder goes
// through its own open.
namespace platform {
namespace {

// The folder entry behind the caller's folder handle.
base::Result<std::uint64_t> folderIndexOf(const FolderHandle& folder) {
  auto caller = sim::currentCaller();
  if (!caller) return windowsError(errorInvalidHandle);
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  std::uint64_t index = 0;
  if (auto code = entryOf(state, *caller->process, folder.raw(), index); code != errorSuccess) {
    return windowsError(code);
  }
  return index;
}

std::string pathOfEntry(std::uint64_t index) {
  auto caller = sim::currentCaller();
  if (!caller) return {};
  std::lock_guard lock(caller->state->mutex);
  return caller->state->files.pathOf(index);
}

bool isRunningImage(const sim::MachineState& state, std::uint64_t index) {
  for (const sim::Process* process : state.processes.all()) {
    if (process->ended()) continue;
    std::uint64_t image = 0;
    if (state.files.find(process->info.imagePath, image) == errorSuccess && image == index) {
      return true;
    }
  }
  return false;
}

// NtCreateFile of `name` below the folder entry `folder` with delete access.
base::Result<std::uint64_t> openForDeletion(std::uint64_t folder, std::string_view name,
                                            const std::string& subject) {
  auto caller = sim::enter("NtCreateFile", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  std::uint64_t found = 0;
  if (auto code = state.files.resolve(folder, name, found); code != errorSuccess) {
    return windowsError(code);
  }
  if (state.files.deletionShut(found)) return windowsError(errorSharingViolation);
  return found;
}

// NtSetInformationFile with the deletion disposition on the opened entry.
base::Error deleteOpened(std::uint64_t index, const std::string& subject) {
  auto caller = sim::enter("NtSetInformationFile", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  if (isRunningImage(state, index)) return windowsError(errorAccessDenied);
  if (auto code = state.files.removeEntry(index); code != errorSuccess) return windowsError(code);
  return {};
}

// NtQueryDirectoryFile: the folder's entry at `position`, if it has one.
base::Result<std::optional<DirectoryEntry>> listedAt(std::uint64_t folder, std::size_t position,
                                                     const std::string& subject) {
  auto caller = sim::enter("NtQueryDirectoryFile", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  return state.files.listed(folder, position);
}

struct WalkedFolder {
  std::uint64_t index = 0;
  // Entries before it read as gone when opened, yet are still listed; they are passed over.
  std::size_t position = 0;
  // The entry at `position` that read as gone when it was last opened.
  std::string vanished;
};

// One step of the walk of the top folder: its next entry is deleted or pushed, or the emptied
// folder itself is deleted and popped (its parent then lists from the start again).
base::Error stepTree(std::vector<WalkedFolder>& stack) {
  WalkedFolder& top = stack.back();
  const std::string folderPath = pathOfEntry(top.index);
  auto listed = listedAt(top.index, top.position, folderPath);
  if (!listed) return listed.error();
  // Listed again after reading as gone: the listing moves on past it, as a continued scan would.
  if (*listed && !top.vanished.empty() && (*listed)->name == top.vanished) {
    top.vanished.clear();
    ++top.position;
    return {};
  }
  top.vanished.clear();
  if (!*listed) {
    if (auto error = deleteOpened(top.index, folderPath)) return error;
    stack.pop_back();
    if (!stack.empty()) stack.back() = WalkedFolder{stack.back().index, 0, {}};
    return {};
  }
  const std::string subject = base::winpath::join({folderPath, (*listed)->name});
  auto opened = openForDeletion(top.index, (*listed)->name, subject);
  if (!opened) {
    if (!base::isFileNotFound(opened.error())) return opened.error();
    top.vanished = (*listed)->name;
    return {};
  }
  auto information = examineOpened(*opened, subject);
  if (!information) return information.error();
  if (information->isPlainDirectory()) {
    stack.push_back(WalkedFolder{*opened, 0, {}});
    return {};
  }
  return deleteOpened(*opened, subject);
}

}  // namespace

base::Error removeChild(const FolderHandle& folder, std::string_view name) {
  if (auto failed = checkText(name)) return failed;
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  auto parent = folderIndexOf(folder);
  if (!parent) return parent.error();
  const std::string subject = subjectOf(folder.raw(), name);
  auto opened = openForDeletion(*parent, name, subject);
  if (!opened) return opened.error();
  return deleteOpened(*opened, subject);
}

base::Error removeTree(const FolderHandle& folder, std::string_view name) {
  if (auto failed = checkText(name)) return failed;
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  auto parent = folderIndexOf(folder);
  if (!parent) return parent.error();
  const std::string subject = subjectOf(folder.raw(), name);
  auto root = openForDeletion(*parent, name, subject);
  if (!root) return base::isFileNotFound(root.error()) ? base::Error() : root.error();
  auto information = examineOpened(*root, subject);
  if (!information) return information.error();
  if (!information->isPlainDirectory()) return deleteOpened(*root, subject);
  std::vector<WalkedFolder> stack{WalkedFolder{*root, 0, {}}};
  while (!stack.empty()) {
    if (auto error = stepTree(stack)) return error;
  }
  return {};
}

}  // namespace platform
