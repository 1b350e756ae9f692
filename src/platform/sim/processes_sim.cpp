// Other processes as the simulated machine shows them. The checkpoints of OpenProcess,
// QueryFullProcessImageNameW, NtQueryInformationProcess, NtQuerySystemInformation,
// TerminateProcess and GetExitCodeProcess are named by the target's image path (empty for an id
// no process has), so that a test can end a process at the moment another one opens it;
// QueryDosDeviceW is named by the drive ("C:").
//
// As on Windows, a process that has ended stays an object while handles to it are open: it can
// be opened and asked for its exit code, but no longer terminated.

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <utility>

#include "base/utf.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/privilege.h"
#include "platform/processes.h"
#include "platform/self.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

// The System Idle Process: always listed first, never opened.
constexpr std::uint32_t idleProcessId = 0;

constexpr std::uint32_t processQueryInformation = 0x0400;
constexpr std::uint32_t synchronize = 0x00100000;
// What a protected process, or an elevated one seen from a caller without elevation, still grants.
constexpr std::uint32_t grantedToAnyone = processQueryLimitedInformation | synchronize;

// The longest image name SystemProcessIdInformation gives, in UTF-16 units (a UNICODE_STRING).
constexpr std::size_t deviceImageUnits = 32767;

// ERROR_BAD_LENGTH, the code of STATUS_INFO_LENGTH_MISMATCH.
constexpr std::uint32_t errorBadLength = 24;
// QueryFullProcessImageNameW's buffer of 32,768 units holds the path and its NUL.
constexpr std::size_t imagePathUnits = 32768;
// The command-line buffer, which also holds the UNICODE_STRING before the text and its NUL.
constexpr std::size_t commandLineBufferBytes = 131072;
constexpr std::size_t unicodeStringBytes = 16;

struct Target {
  sim::Process* process = nullptr;
  std::uint32_t access = 0;
};

// The length of the whole text in UTF-16 units, NUL characters included.
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (const char32_t codePoint : base::decodeUtf8Lossy(text)) units += codePoint > 0xFFFF ? 2 : 1;
  return units;
}

std::uint64_t processObject(std::uint32_t processId, std::uint32_t access) {
  return (std::uint64_t{access} << 32) | processId;
}

// The process behind an open handle of the caller's; nothing for any other handle.
std::optional<Target> targetOf(sim::MachineState& state, const ProcessHandle& handle) {
  const sim::HandleEntry* entry = state.handles.find(handle.raw(), sim::ObjectKind::process);
  if (entry == nullptr) return std::nullopt;
  const auto processId = static_cast<std::uint32_t>(entry->object & 0xFFFFFFFFu);
  sim::Process* process = state.processes.find(processId);
  if (process == nullptr) return std::nullopt;
  return Target{process, static_cast<std::uint32_t>(entry->object >> 32)};
}

// Whether any process holds a handle to this one.
bool heldOpen(const sim::MachineState& state, std::uint32_t processId) {
  for (const sim::Process* holder : state.processes.all()) {
    for (const auto raw : state.handles.ownedBy(holder->id())) {
      const sim::HandleEntry* entry = state.handles.find(raw, sim::ObjectKind::process);
      if (entry != nullptr && (entry->object & 0xFFFFFFFFu) == processId) return true;
    }
  }
  return false;
}

// Whether the target's security keeps the caller to the rights granted to anyone: a protected
// process always; without the debug privilege, an elevated process from a caller without
// elevation and a LocalSystem process from another account, whose security grants
// administrators no more.
bool shielded(const sim::Process& caller, const sim::Process& target) {
  if (target.isProtected) return true;
  if (caller.privilegeEnabled(debugPrivilege)) return false;
  if (target.info.token.elevated && !caller.info.token.elevated) return true;
  return target.runsAsLocalSystem() && !caller.runsAsLocalSystem();
}

std::string imagePathOf(sim::MachineState& state, std::uint32_t processId) {
  std::lock_guard lock(state.mutex);
  const sim::Process* process = state.processes.find(processId);
  return process == nullptr ? std::string() : process->info.imagePath;
}

std::string imagePathOf(const ProcessHandle& handle) {
  auto caller = sim::currentCaller();
  if (!caller) return {};
  std::lock_guard lock(caller->state->mutex);
  auto target = targetOf(*caller->state, handle);
  return target ? target->process->info.imagePath : std::string();
}

// Runs `act(target)` under the lock for a handle with one of the `needed` rights.
template <class Act>
auto withTarget(sim::Operation operation, const ProcessHandle& handle, std::uint32_t needed,
                Act act) -> decltype(act(std::declval<Target&>())) {
  auto caller = sim::enterLocked(operation, imagePathOf(handle));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  auto target = targetOf(state, handle);
  if (!target) return windowsError(errorInvalidHandle);
  if ((target->access & needed) == 0) return windowsError(errorAccessDenied);
  return act(*target);
}

// The kernel's name of a volume's device.
std::string volumeDevice(char letter) {
  return "\\Device\\HarddiskVolume" + std::to_string(letter - 'A' + 1);
}

// The image path as the kernel names it: on a volume's device, or below the redirector for a
// share.
std::string deviceForm(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    return volumeDevice(letter) + std::string(path.substr(2));
  }
  if (path.starts_with("\\\\")) return "\\Device\\Mup" + std::string(path.substr(1));
  return std::string(path);
}

// SystemProcessIdInformation (88) for one id: the image in the kernel's form.
base::Result<std::string> deviceImagePath(std::uint32_t processId) {
  auto bound = sim::currentCaller();
  auto caller = sim::enterLocked("NtQuerySystemInformation",
                                 bound ? imagePathOf(*bound->state, processId) : std::string());
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  // STATUS_INVALID_INFO_CLASS where the system lacks the class.
  if (!state.processIdImageNames) return windowsError(errorInvalidParameter);
  const sim::Process* target = state.processes.find(processId);
  // STATUS_INVALID_CID: no process object has the id.
  if (target == nullptr || (target->ended() && !heldOpen(state, processId))) {
    return windowsError(errorInvalidParameter);
  }
  std::string path = deviceForm(target->info.imagePath);
  if (utf16Units(path) > deviceImageUnits) return windowsError(errorBadLength);
  return path;
}

}  // namespace

base::Result<ProcessImageNames> ProcessImageNames::take() {
  std::vector<DriveDevice> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string drive{letter, ':'};
    {
      auto bound = sim::currentCaller();
      if (!bound) return windowsError(errorInvalidHandle);
      std::lock_guard lock(bound->state->mutex);
      if (bound->state->files.volume(letter) == nullptr) continue;
    }
    auto caller = sim::enter("QueryDosDeviceW", drive);
    if (!caller) continue;
    drives.push_back({volumeDevice(letter), drive});
  }
  ProcessImageNames names(std::move(drives));
  if (auto own = deviceImagePath(currentProcessId()); !own) return own.error();
  return names;
}

base::Result<std::string> ProcessImageNames::imagePath(std::uint32_t processId) {
  auto devicePath = deviceImagePath(processId);
  if (!devicePath) return devicePath.error();
  auto path = win32ImagePath(*devicePath, drives_);
  if (!path) return windowsError(errorPathNotFound);
  return std::move(*path);
}

void ProcessTag::close(std::uintptr_t raw) noexcept { sim::closeCallerHandle("CloseHandle", raw); }

base::Result<std::vector<std::uint32_t>> enumProcesses(std::size_t capacity) {
  auto caller = sim::enterLocked("EnumProcesses");
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::vector<std::uint32_t> ids{idleProcessId};
  for (const sim::Process* process : state.processes.all()) {
    if (!process->ended()) ids.push_back(process->id());
  }
  ids.resize(std::min(ids.size(), capacity));
  return ids;
}

base::Result<ProcessHandle> openProcess(std::uint32_t access, std::uint32_t processId) {
  auto bound = sim::currentCaller();
  auto caller =
      sim::enter("OpenProcess", bound ? imagePathOf(*bound->state, processId) : std::string());
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  if (caller->process->ended()) return sim::processAbortedError();
  const sim::Process* target = state.processes.find(processId);
  // An ended process whose last handle has closed is gone, and its id names nothing.
  if (target == nullptr || (target->ended() && !heldOpen(state, processId))) {
    return windowsError(errorInvalidParameter);
  }
  if (shielded(*caller->process, *target) && (access & ~grantedToAnyone) != 0) {
    return windowsError(errorAccessDenied);
  }
  return ProcessHandle(state.handles.open(sim::ObjectKind::process, caller->process->id(),
                                          processObject(processId, access)));
}

base::Result<std::string> queryProcessImagePath(const ProcessHandle& process) {
  return withTarget("QueryFullProcessImageNameW", process,
                    processQueryLimitedInformation | processQueryInformation,
                    [](Target& target) -> base::Result<std::string> {
                      const std::string& path = target.process->info.imagePath;
                      auto wide = base::toUtf16(path);
                      if (!wide) return wide.error();
                      if (wide->size() >= imagePathUnits)
                        return windowsError(errorInsufficientBuffer);
                      return path;
                    });
}

base::Result<std::string> queryProcessCommandLine(const ProcessHandle& process) {
  return withTarget(
      "NtQueryInformationProcess", process,
      processQueryLimitedInformation | processQueryInformation,
      [](Target& target) -> base::Result<std::string> {
        // A process that is ending has no memory left to read its command line from.
        if (target.process->ended()) return windowsError(errorAccessDenied);
        const std::string& text = target.process->info.commandLine;
        auto wide = base::toUtf16(text.substr(0, text.find('\0')));
        if (!wide) return wide.error();
        if (unicodeStringBytes + 2 * (utf16Units(text) + 1) > commandLineBufferBytes) {
          return windowsError(errorBadLength);
        }
        return base::toUtf8(*wide);
      });
}

base::Error terminateProcess(const ProcessHandle& process, std::uint32_t exitCode) {
  auto caller = sim::enterLocked("TerminateProcess", imagePathOf(process));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  auto target = targetOf(state, process);
  if (!target) return windowsError(errorInvalidHandle);
  if ((target->access & processTerminate) == 0) return windowsError(errorAccessDenied);
  // As on Windows, a process that has ended cannot be terminated.
  if (target->process->ended()) return windowsError(errorAccessDenied);
  if (target->process->terminationRefusal) {
    return windowsError(*target->process->terminationRefusal);
  }
  sim::endProcessLocked(state, target->process->id(), exitCode, true);
  return {};
}

base::Result<std::uint32_t> processExitCode(const ProcessHandle& process) {
  return withTarget("GetExitCodeProcess", process,
                    processQueryLimitedInformation | processQueryInformation,
                    [](Target& target) -> base::Result<std::uint32_t> {
                      return target.process->info.exitCode.value_or(stillActive);
                    });
}

}  // namespace platform
