#include <windows.h>
#include <psapi.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/errors.h"
#include "platform/processes.h"
#include "platform/win32/kernel_handle.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

static_assert(stillActive == STILL_ACTIVE);
static_assert(driveUnknown == DRIVE_UNKNOWN && driveNoRootDir == DRIVE_NO_ROOT_DIR &&
              driveRemovable == DRIVE_REMOVABLE && driveFixed == DRIVE_FIXED &&
              driveRemote == DRIVE_REMOTE && driveCdrom == DRIVE_CDROM &&
              driveRamdisk == DRIVE_RAMDISK);

constexpr DWORD imagePathUnits = 32768;
constexpr ULONG commandLineBufferBytes = 131072;
// ProcessCommandLineInformation, from Windows 8.1 on; older systems and Wine refuse the class.
constexpr ULONG processCommandLineInformation = 60;

using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

// The text a UNICODE_STRING at the start of `buffer` describes, if it lies wholly inside it.
base::Result<std::string> commandLineIn(const std::vector<std::uint64_t>& buffer) {
  const auto* header = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
  const std::size_t units = header->Length / sizeof(wchar_t);
  if (units == 0) return std::string();
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const auto text = reinterpret_cast<std::uintptr_t>(header->Buffer);
  if (text < begin + sizeof(UNICODE_STRING) ||
      text + units * sizeof(wchar_t) > begin + commandLineBufferBytes) {
    return base::Error::message("Befehlszeile des Prozesses liegt außerhalb ihres Puffers");
  }
  std::wstring_view line(header->Buffer, units);
  line = line.substr(0, line.find(L'\0'));
  return win32::fromWide(line);
}

}  // namespace

void ProcessTag::close(std::uintptr_t raw) noexcept { CloseHandle(win32::toHandle(raw)); }

base::Result<std::vector<std::uint32_t>> enumProcesses(std::size_t capacity) {
  if (capacity > std::numeric_limits<DWORD>::max() / sizeof(DWORD)) {
    return windowsError(errorInvalidParameter);
  }
  std::vector<DWORD> ids(capacity);
  DWORD filled = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(capacity * sizeof(DWORD)), &filled)) {
    return win32::lastError();
  }
  ids.resize(filled / sizeof(DWORD));
  return std::vector<std::uint32_t>(ids.begin(), ids.end());
}

base::Result<ProcessHandle> openProcess(std::uint32_t access, std::uint32_t processId) {
  HANDLE process = OpenProcess(access, FALSE, processId);
  if (process == nullptr) return win32::lastError();
  return ProcessHandle(win32::toRaw(process));
}

base::Result<std::string> queryProcessImagePath(const ProcessHandle& process) {
  std::vector<wchar_t> buffer(imagePathUnits);
  DWORD units = imagePathUnits;
  if (!QueryFullProcessImageNameW(win32::native(process), 0, buffer.data(), &units)) {
    return win32::lastError();
  }
  return win32::fromWide(std::wstring_view(buffer.data(), units));
}

base::Result<std::string> queryProcessCommandLine(const ProcessHandle& process) {
  const win32::SystemLibrary ntdll(L"ntdll.dll");
  QueryInformationProcess query = nullptr;
  if (auto error = ntdll.bind("NtQueryInformationProcess", query)) return error;
  // Aligned for the UNICODE_STRING the call writes at its start.
  std::vector<std::uint64_t> buffer(commandLineBufferBytes / sizeof(std::uint64_t));
  ULONG returned = 0;
  const NTSTATUS status = query(win32::native(process), processCommandLineInformation,
                                buffer.data(), commandLineBufferBytes, &returned);
  if (auto error = win32::fromNtStatus(status)) return error;
  return commandLineIn(buffer);
}

base::Error terminateProcess(const ProcessHandle& process, std::uint32_t exitCode) {
  if (!TerminateProcess(win32::native(process), exitCode)) return win32::lastError();
  return {};
}

base::Result<std::uint32_t> processExitCode(const ProcessHandle& process) {
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(win32::native(process), &exitCode)) return win32::lastError();
  return std::uint32_t{exitCode};
}

std::uint32_t driveType(std::string_view rootPath) {
  auto wideRoot = win32::toWide(rootPath);
  // Text that cannot reach the call names no root either.
  if (!wideRoot) return driveNoRootDir;
  return GetDriveTypeW(wideRoot->c_str());
}

}  // namespace platform
