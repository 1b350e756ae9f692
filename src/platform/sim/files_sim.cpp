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
#include "platform/sim/delete_access.h"
#include "platform/sim/lifecycle.h"
#include "platform/sim/stored_names.h"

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

// The entry `name` below the folder open as `folder`, as NtCreateFile relative to that handle finds
// it: a deleted name that lingers while handles are open on its entry is STATUS_DELETE_PENDING,
// ERROR_ACCESS_DENIED.
std::uint32_t childOf(const sim::MachineState& state, const sim::Process& caller,
                      std::uintptr_t folder, std::string_view name, std::uint64_t& found) {
  std::uint64_t parent = 0;
  if (auto code = entryOf(state, caller, folder, parent); code != errorSuccess) return code;
  if (auto code = state.files.findIn(parent, name, found); code != errorSuccess) return code;
  if (state.files.entry(found)->deletePending) return errorAccessDenied;
  return errorSuccess;
}

bool readsData(const sim::MachineState& state, std::uintptr_t raw) {
  const sim::HandleEntry* handle = state.handles.find(raw, sim::ObjectKind::folder);
  if (handle == nullptr) handle = state.handles.find(raw, sim::ObjectKind::file);
  const sim::OpenFile* open = handle == nullptr ? nullptr : state.files.opened(handle->object);
  return open != nullptr && open->readsData;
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
  if (name.empty()) return folder;
  return base::winpath::join({folder, name});
}

base::Error checkText(std::string_view text) {
  if (auto wide = base::toUtf16(text); !wide) return wide.error();
  return {};
}

// "Registry Hives", Microsoft Learn: the system holds a loaded hive's file open without sharing,
// so an open that wants its data or delete access fails with ERROR_SHARING_VIOLATION; one for
// its attributes alone takes no part in sharing and succeeds.
bool heldAsHive(const sim::MachineState& state, std::uint64_t index) {
  return state.registry.fileLoaded(index);
}

// As childOf, for an open that asks for delete access: refused while someone holds the entry
// without delete sharing or the system holds it as a loaded hive (ERROR_SHARING_VIOLATION).
std::uint32_t childForDeletion(const sim::MachineState& state, const sim::Process& caller,
                               std::uintptr_t folder, std::string_view name, std::uint64_t& found) {
  if (auto code = childOf(state, caller, folder, name, found); code != errorSuccess) return code;
  if (state.files.deletionShut(found) || heldAsHive(state, found)) return errorSharingViolation;
  return errorSuccess;
}

// NtCreateFile relative to `folder` without following a reparse point: the opened entry's index.
// `wantsData`: the open asks for more than the entry's attributes.
base::Result<std::uint64_t> openRelative(const FolderHandle& folder, std::string_view name,
                                         const std::string& subject, bool wantsData = false) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  auto caller = sim::enterLocked("NtCreateFile", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t found = 0;
  if (auto code = childOf(state, *caller->process, folder.raw(), name, found);
      code != errorSuccess) {
    return windowsError(code);
  }
  if (wantsData && heldAsHive(state, found)) return windowsError(errorSharingViolation);
  return found;
}

// The examination of the opened entry, as it is now: GetFileInformationByHandleEx for its
// attributes, size and time, whose failure fails the examination, then GetFileInformationByHandle
// for its identity, whose failure leaves the identity unknown.
base::Result<FileInformation> examineIndex(std::uint64_t index, const std::string& subject) {
  FileInformation information;
  {
    auto caller = sim::enterLocked("GetFileInformationByHandleEx", subject);
    if (!caller) return caller.error();
    sim::MachineState& state = *caller->state;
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
                         std::uint64_t index, bool readsData = true, bool deleteOnClose = false) {
  return state.handles.open(kind, process,
                            state.files.open(index, process, true, readsData, deleteOnClose));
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
void EntryTag::close(std::uintptr_t raw) noexcept { sim::closeCallerHandle("CloseHandle", raw); }

base::Result<FolderHandle> openVolumeRoot(std::string_view drive) {
  if (auto failed = checkText(drive); failed.failed()) return failed;
  auto caller = sim::enterLocked("NtCreateFile", std::string(drive) + "\\");
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t root = 0;
  if (auto code = state.files.volumeRoot(drive, root); code != errorSuccess) {
    return windowsError(code);
  }
  return FolderHandle(addHandle(state, sim::ObjectKind::folder, caller->process->id(), root));
}

base::Result<OpenedChild> openChild(const FolderHandle& folder, std::string_view name) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  const std::string subject = subjectOf(folder.raw(), name);
  auto opened = openRelative(folder, name, subject);
  if (!opened) return opened.error();
  auto handle = handleFor<EntryHandle>(*opened, sim::ObjectKind::folder);
  if (!handle) return handle.error();
  auto information = examineIndex(*opened, subject);
  if (!information) return information.error();
  return OpenedChild{std::move(*handle), std::move(*information)};
}

base::Result<FileInformation> examine(const FolderHandle& folder, std::string_view name) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  const std::string subject = subjectOf(folder.raw(), name);
  auto opened = openRelative(folder, name, subject);
  if (!opened) return opened.error();
  return examineIndex(*opened, subject);
}

base::Result<FileHandle> openForReading(const FolderHandle& folder, std::string_view name) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  if (!sim::FileSystem::isEntryName(name)) return windowsError(errorInvalidName);
  auto opened = openRelative(folder, name, subjectOf(folder.raw(), name), true);
  if (!opened) return opened.error();
  return handleFor<FileHandle>(*opened, sim::ObjectKind::file);
}

namespace {

// ReadFile on a handle opened without FILE_READ_DATA fails with ERROR_ACCESS_DENIED ("ReadFile
// function", Microsoft Learn: the handle must have been created with read access).
ReadResult readRaw(std::uintptr_t raw, std::size_t limit) {
  ReadResult result;
  const std::string subject = subjectOf(raw, {});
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
    if (auto code = entryOf(state, *caller->process, raw, index); code != errorSuccess) {
      result.error = windowsError(code);
      return result;
    }
    if (!readsData(state, raw)) {
      result.error = windowsError(errorAccessDenied);
      return result;
    }
    const sim::FileEntry* entry = &state.files.fileOf(index);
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

}  // namespace

ReadResult readAtMost(const FileHandle& file, std::size_t limit) {
  return readRaw(file.raw(), limit);
}
ReadResult readAtMost(const EntryHandle& entry, std::size_t limit) {
  return readRaw(entry.raw(), limit);
}

namespace {

Listing listRaw(std::uintptr_t raw) {
  Listing listing;
  const std::string subject = subjectOf(raw, {});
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
    if (auto code = entryOf(state, *caller->process, raw, index); code != errorSuccess) {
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

}  // namespace

Listing listFolder(const FolderHandle& folder) { return listRaw(folder.raw()); }

base::Result<FileInformation> examineOpened(const FileHandle& file) {
  std::uint64_t index = 0;
  {
    auto caller = sim::currentCaller();
    if (!caller) return windowsError(errorInvalidHandle);
    sim::MachineState& state = *caller->state;
    std::lock_guard lock(state.mutex);
    if (auto code = entryOf(state, *caller->process, file.raw(), index); code != errorSuccess) {
      return windowsError(code);
    }
  }
  auto information = examineIndex(index, subjectOf(file.raw(), {}));
  if (information) information->name.clear();
  return information;
}

}  // namespace platform

// Deletion through an open handle, as the machine's Windows version has it (DeletionSemantics):
// the entry is opened relative to its folder without following (NtCreateFile, the entry's path),
// which fails with ERROR_SHARING_VIOLATION while anyone holds it open without delete sharing and
// with ERROR_ACCESS_DENIED while it is delete-pending, and is then deleted through that open
// (NtSetInformationFile, the entry's path), wherever the entry has been moved meanwhile. The image
// of a running process (found by the path the process was started from) is refused with
// ERROR_ACCESS_DENIED. Attributes are set through the open too (SetFileInformationByHandle).
namespace platform {
namespace {

bool isRunningImage(const sim::MachineState& state, std::uint64_t index) {
  const sim::FileEntry* entry = state.files.entry(index);
  if (entry == nullptr) return false;
  // Paths are walked by names without following links, so an image path names its entry last.
  for (const sim::Process* process : state.processes.withImageName(entry->name)) {
    if (process->ended()) continue;
    std::uint64_t image = 0;
    if (state.files.find(process->info.imagePath, image) == errorSuccess && image == index) {
      return true;
    }
  }
  return false;
}

// The entry behind `entry`, after passing the checkpoint `call` with the entry's path, and the
// machine to change it on, locked.
template <class Change>
base::Error changeOpened(const EntryHandle& entry, sim::Operation call, Change change) {
  auto caller = sim::enterLocked(call, subjectOf(entry.raw(), {}));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t index = 0;
  if (auto code = entryOf(state, *caller->process, entry.raw(), index); code != errorSuccess) {
    return windowsError(code);
  }
  if (auto code = change(state, index); code != errorSuccess) return windowsError(code);
  return {};
}

}  // namespace

namespace {

// `stored` is the name as the volume stores it (stored_names.h).
base::Result<OpenedChild> openStoredWithDeleteAccess(const FolderHandle& folder,
                                                     std::string_view stored, bool readsData) {
  if (!sim::FileSystem::isEntryName(stored)) return windowsError(errorInvalidName);
  const std::string subject = subjectOf(folder.raw(), stored);
  std::uintptr_t raw = 0;
  std::uint64_t index = 0;
  {
    auto caller = sim::enterLocked("NtCreateFile", subject);
    if (!caller) return caller.error();
    sim::MachineState& state = *caller->state;
    if (auto code = childForDeletion(state, *caller->process, folder.raw(), stored, index);
        code != errorSuccess) {
      return windowsError(code);
    }
    raw = addHandle(state, sim::ObjectKind::folder, caller->process->id(), index, readsData);
  }
  EntryHandle handle(raw);
  auto caller = sim::enterLocked("GetFileInformationByHandleEx", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  return OpenedChild{std::move(handle), state.files.information(index)};
}

// An open with delete access of the entry stored as `stored` below `folder` (NtCreateFile, the
// entry's path): refused while its deletion is pending (STATUS_DELETE_PENDING) or while someone
// holds it without delete sharing; with `directoryOnly` (FILE_DIRECTORY_FILE) anything but a
// folder is STATUS_NOT_A_DIRECTORY, ERROR_DIRECTORY ("NtCreateFile function (winternl.h)",
// Microsoft Learn).
base::Result<EntryHandle> openStoredEntry(const FolderHandle& folder, std::string_view stored,
                                          RemovalAccess access) {
  if (!sim::FileSystem::isEntryName(stored)) return windowsError(errorInvalidName);
  auto caller = sim::enterLocked("NtCreateFile", subjectOf(folder.raw(), stored));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t index = 0;
  if (auto code = childForDeletion(state, *caller->process, folder.raw(), stored, index);
      code != errorSuccess) {
    return windowsError(code);
  }
  if (access.directoryOnly && !state.files.entry(index)->directory) {
    return windowsError(errorDirectory);
  }
  return EntryHandle(
      addHandle(state, sim::ObjectKind::folder, caller->process->id(), index, access.readData));
}

}  // namespace

base::Result<OpenedChild> openWithDeleteAccess(const FolderHandle& folder, std::string_view name,
                                               bool readsData) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  return openStoredWithDeleteAccess(folder, name, readsData);
}

base::Result<EntryHandle> openEntryForRemoval(const FolderHandle& folder, std::string_view name,
                                              RemovalAccess access) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  return openStoredEntry(folder, name, access);
}

base::Result<EntryHandle> openEntryForRemoval(const FolderHandle& folder,
                                              const DirectoryEntry& listed, RemovalAccess access) {
  return openStoredEntry(folder, sim::storedName(listed.storedName), access);
}

base::Result<EntryHandle> reopenEntry(const EntryHandle& entry, RemovalAccess access) {
  auto caller = sim::enterLocked("NtCreateFile", subjectOf(entry.raw(), {}));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t index = 0;
  if (auto code = entryOf(state, *caller->process, entry.raw(), index); code != errorSuccess) {
    return windowsError(code);
  }
  if (state.files.entry(index)->deletePending) return windowsError(errorAccessDenied);
  if (access.directoryOnly && !state.files.entry(index)->directory) {
    return windowsError(errorDirectory);
  }
  return EntryHandle(
      addHandle(state, sim::ObjectKind::folder, caller->process->id(), index, access.readData));
}

base::Result<FileInformation> examineKind(const EntryHandle& entry) {
  auto caller = sim::enterLocked("GetFileInformationByHandleEx", subjectOf(entry.raw(), {}));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t index = 0;
  if (auto code = entryOf(state, *caller->process, entry.raw(), index); code != errorSuccess) {
    return windowsError(code);
  }
  const FileInformation full = state.files.information(index);
  FileInformation information;
  information.attributes = full.attributes;
  information.reparseTag = full.reparseTag;
  information.mode = full.mode;
  return information;
}

base::Result<std::uint32_t> linkCountOpened(const EntryHandle& entry) {
  auto caller = sim::enterLocked("GetFileInformationByHandleEx", subjectOf(entry.raw(), {}));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::uint64_t index = 0;
  if (auto code = entryOf(state, *caller->process, entry.raw(), index); code != errorSuccess) {
    return windowsError(code);
  }
  return state.files.linkCount(index);
}

base::Result<OpenedChild> openForReadingAndRemoval(const FolderHandle& folder,
                                                   std::string_view name) {
  auto opened = openWithDeleteAccess(folder, name, true);
  if (!opened) return opened.error();
  // Examined in full, identity included, as a file that is read is.
  auto caller = sim::enter("GetFileInformationByHandle", subjectOf(opened->handle.raw(), {}));
  if (!caller) {
    if (base::hasWindowsCode(caller.error(), sim::errorProcessAborted)) return caller.error();
    opened->information.identity = FileIdentity{};
  }
  return opened;
}

// Each form answers as the machine's Windows version does (DeletionSemantics). Microsoft Learn,
// "FILE_DISPOSITION_INFO_EX structure (winbase.h)": the extended class comes with Windows 10
// 1607, so earlier versions fail it as an unknown class (STATUS_INVALID_INFO_CLASS); versions that
// have the class but predate FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE refuse that flag
// (STATUS_INVALID_PARAMETER), the behaviour the win32 backend has been built against. Both map to
// ERROR_INVALID_PARAMETER. "FILE_DISPOSITION_INFORMATION_EX structure (ntddk.h)":
// STATUS_CANNOT_DELETE for a read-only file or one with a mapped view, such as the image of a
// running program (ERROR_ACCESS_DENIED).
DispositionResult setDisposition(const EntryHandle& entry, DispositionForm form) {
  DispositionResult result;
  std::optional<DispositionRefusal> unanswered;
  result.error = changeOpened(
      entry, "NtSetInformationFile",
      [form, &unanswered](sim::MachineState& state, std::uint64_t index) -> std::uint32_t {
        const sim::DeletionSemantics system = state.files.deletionSemantics();
        if (form != DispositionForm::legacy && system == sim::DeletionSemantics::legacy) {
          unanswered = DispositionRefusal::classMissing;
          return errorInvalidParameter;
        }
        if (form == DispositionForm::posixIgnoringReadonly &&
            system == sim::DeletionSemantics::posix) {
          unanswered = DispositionRefusal::flagRefused;
          return errorInvalidParameter;
        }
        if (isRunningImage(state, index)) return errorAccessDenied;
        return state.files.removeEntry(index, form != DispositionForm::legacy,
                                       form == DispositionForm::posixIgnoringReadonly);
      });
  if (result.error.failed()) result.refusal = unanswered.value_or(DispositionRefusal::other);
  return result;
}

// "NtCreateFile function (winternl.h)", Microsoft Learn: FILE_NON_DIRECTORY_FILE refuses a
// directory (STATUS_FILE_IS_A_DIRECTORY), FILE_DELETE_ON_CLOSE deletes the file when the last
// handle to it is closed. [MS-FSA] 2.1.5.1.2.1, "Algorithm to Check Access to an Existing File":
// a read-only file opened to be deleted on close fails with STATUS_CANNOT_DELETE. The image of a
// running program is refused the same way here, as its deletion by disposition is. All of these
// map to ERROR_ACCESS_DENIED.
FileForDeletion openFileForDeletion(const FolderHandle& folder, const DirectoryEntry& listed,
                                    bool deleteOnClose) {
  FileForDeletion result;
  result.refusal = OpenRefusal::other;
  const std::string stored = sim::storedName(listed.storedName);
  if (!sim::FileSystem::isEntryName(stored)) {
    result.error = windowsError(errorInvalidName);
    return result;
  }
  auto caller = sim::enterLocked("NtCreateFile", subjectOf(folder.raw(), stored));
  if (!caller) {
    result.error = caller.error();
    return result;
  }
  sim::MachineState& state = *caller->state;
  std::uint64_t index = 0;
  std::uint32_t code = childForDeletion(state, *caller->process, folder.raw(), stored, index);
  if (code == errorSuccess && state.files.entry(index)->directory) {
    result.refusal = OpenRefusal::isDirectory;
    code = errorAccessDenied;
  }
  if (code == errorSuccess && deleteOnClose &&
      ((state.files.fileOf(index).attributes & fileAttributeReadonly) != 0 ||
       isRunningImage(state, index))) {
    result.refusal = OpenRefusal::cannotDelete;
    code = errorAccessDenied;
  }
  if (code != errorSuccess) {
    result.error = windowsError(code);
    return result;
  }
  result.refusal = OpenRefusal::none;
  result.handle = EntryHandle(addHandle(state, sim::ObjectKind::folder, caller->process->id(),
                                        index, false, deleteOnClose));
  return result;
}

base::Error setAttributesOpened(const EntryHandle& entry, std::uint32_t attributes) {
  return changeOpened(entry, "SetFileInformationByHandle",
                      [attributes](sim::MachineState& state, std::uint64_t index) -> std::uint32_t {
                        constexpr std::uint32_t kindBits = fileAttributeDirectory |
                                                           fileAttributeReparsePoint |
                                                           fileAttributeNormal;
                        // A hard link's attributes are its file's.
                        state.files.fileOf(index).attributes = attributes & ~kindBits;
                        return errorSuccess;
                      });
}

}  // namespace platform
