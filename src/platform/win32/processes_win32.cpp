#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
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
using QuerySystemInformation = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

// SystemProcessIdInformation: the id in, the image's kernel path out, without opening the
// process. Not in Microsoft's documentation ("NtQuerySystemInformation function (winternl.h)" lists
// other classes only and warns that the function may change), known from Windows Vista on.
constexpr ULONG systemProcessIdInformation = 88;
struct SystemProcessIdInformation {
  HANDLE processId;
  UNICODE_STRING imageName;
};
// The most a UNICODE_STRING can hold, in bytes; a longer name fails with
// STATUS_INFO_LENGTH_MISMATCH.
constexpr USHORT imageNameBytes = 65534;
// Room for the usual image path; a longer one grows the buffer.
constexpr std::size_t firstImageNameUnits = 1024;
constexpr NTSTATUS statusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The kernel path of the process's image, read into `buffer`. A name that does not fit is
// answered with STATUS_INFO_LENGTH_MISMATCH and the size it needs in MaximumLength; the buffer
// grows to that (to the most a name can have where it names no more) and is asked once again.
base::Result<std::string> deviceImagePath(QuerySystemInformation query, std::uint32_t processId,
                                          std::wstring& buffer) {
  if (buffer.empty()) buffer.resize(firstImageNameUnits);
  for (;;) {
    const auto bytes = static_cast<USHORT>(
        std::min<std::size_t>(buffer.size() * sizeof(wchar_t), std::size_t{imageNameBytes}));
    SystemProcessIdInformation information{};
    information.processId = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(processId));
    information.imageName.Length = 0;
    information.imageName.MaximumLength = bytes;
    information.imageName.Buffer = buffer.data();
    const NTSTATUS status =
        query(systemProcessIdInformation, &information, sizeof(information), nullptr);
    if (status == statusInfoLengthMismatch && bytes < imageNameBytes) {
      std::size_t wanted = information.imageName.MaximumLength;
      if (wanted <= bytes) wanted = imageNameBytes;
      buffer.resize((std::min<std::size_t>(wanted, imageNameBytes) + 1) / sizeof(wchar_t));
      continue;
    }
    if (auto error = win32::fromNtStatus(status); error.failed()) return error;
    // A process without a name (the system's own) leaves no buffer.
    if (information.imageName.Buffer != buffer.data() || information.imageName.Length > bytes) {
      return windowsError(errorFileNotFound);
    }
    return win32::fromWide(
        std::wstring_view(buffer.data(), information.imageName.Length / sizeof(wchar_t)));
  }
}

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
  if (auto error = ntdll.bind("NtQueryInformationProcess", query); error.failed()) return error;
  // Aligned for the UNICODE_STRING the call writes at its start.
  std::vector<std::uint64_t> buffer(commandLineBufferBytes / sizeof(std::uint64_t));
  ULONG returned = 0;
  const NTSTATUS status = query(win32::native(process), processCommandLineInformation,
                                buffer.data(), commandLineBufferBytes, &returned);
  if (auto error = win32::fromNtStatus(status); error.failed()) return error;
  return commandLineIn(buffer);
}

base::Result<ProcessImageNames> ProcessImageNames::take() {
  std::vector<DriveDevice> drives;
  const DWORD letters = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if ((letters & (1u << letter)) == 0) continue;
    const wchar_t drive[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\0'};
    // The first of the names is the one the drive letter stands for now.
    std::vector<wchar_t> target(MAX_PATH);
    if (QueryDosDeviceW(drive, target.data(), static_cast<DWORD>(target.size())) == 0) continue;
    drives.push_back({win32::fromWide(std::wstring_view(target.data())),
                      std::string{static_cast<char>('A' + letter), ':'}});
  }
  ProcessImageNames names(std::move(drives));
  // Bound once for the object: ntdll stays mapped for the life of the process.
  QuerySystemInformation query = nullptr;
  if (auto error = win32::SystemLibrary(L"ntdll.dll").bind("NtQuerySystemInformation", query);
      error.failed()) {
    return error;
  }
  names.query_ = reinterpret_cast<void (*)()>(query);
  if (auto own = deviceImagePath(query, GetCurrentProcessId(), names.buffer_); !own) {
    return own.error();
  }
  return names;
}

base::Result<std::string> ProcessImageNames::imagePath(std::uint32_t processId) {
  auto devicePath =
      deviceImagePath(reinterpret_cast<QuerySystemInformation>(query_), processId, buffer_);
  if (!devicePath) return devicePath.error();
  auto path = win32ImagePath(*devicePath, drives_);
  if (!path) return windowsError(errorPathNotFound);
  return std::move(*path);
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
