#pragma once
// Other processes of the machine: enumeration, inspection and termination.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

struct ProcessTag {
  static void close(std::uintptr_t raw) noexcept;
};
using ProcessHandle = UniqueHandle<ProcessTag>;

// EnumProcesses with a buffer of `capacity` ids: the ids the call filled in (at most capacity;
// exactly capacity means the buffer may have been too small).
base::Result<std::vector<std::uint32_t>> enumProcesses(std::size_t capacity);

// OpenProcess, not inheritable. A process that has ended stays openable while any handle to it
// is open; after that its id names nothing (ERROR_INVALID_PARAMETER).
base::Result<ProcessHandle> openProcess(std::uint32_t access, std::uint32_t processId);

// QueryFullProcessImageNameW in the Win32 path form with a buffer of 32,768 units.
base::Result<std::string> queryProcessImagePath(const ProcessHandle& process);

// NtQueryInformationProcess(ProcessCommandLineInformation) into a 131,072-byte buffer: the first
// Length / 2 units of the UNICODE_STRING's text, ending early at a NUL unit. Fails when the call
// fails, also when the command line does not fit.
base::Result<std::string> queryProcessCommandLine(const ProcessHandle& process);

// TerminateProcess. A process that has ended, while a handle keeps it openable, fails with
// ERROR_ACCESS_DENIED.
base::Error terminateProcess(const ProcessHandle& process, std::uint32_t exitCode);

// GetExitCodeProcess: the exit code of a process that has ended, `stillActive` while it runs.
// Needs PROCESS_QUERY_LIMITED_INFORMATION or PROCESS_QUERY_INFORMATION.
base::Result<std::uint32_t> processExitCode(const ProcessHandle& process);
// STILL_ACTIVE, also the code a process may end with by itself.
inline constexpr std::uint32_t stillActive = 259;

// The image paths of processes by id without opening them: NtQuerySystemInformation with
// SystemProcessIdInformation (88), which Windows has had since Vista and does not document; Wine 8
// refuses it (STATUS_INVALID_INFO_CLASS). Its answer names the image in the kernel's form
// ("\Device\HarddiskVolume2\..."), which is turned into the Win32 form through the device names
// of the drive letters, read once when the object is made.
//
// The answer is a lead, never a proof: by the time anyone opens the process, its id may name
// another one.
struct DriveDevice {
  // "\Device\HarddiskVolume2" and "C:".
  std::string device;
  std::string drive;
};
class ProcessImageNames {
 public:
  // Reads the drive letters' device names (QueryDosDeviceW) and asks for this process's own image,
  // so that a system without the class, or refusing it, fails here, once.
  static base::Result<ProcessImageNames> take();
  // The image path in the Win32 form; an error when the process has gone, the call fails, the
  // path is longer than the call can give (32,767 units), or it lies on no drive letter. The
  // answer's buffer is kept from call to call, so one object serves one thread.
  base::Result<std::string> imagePath(std::uint32_t processId);

 private:
  explicit ProcessImageNames(std::vector<DriveDevice> drives) : drives_(std::move(drives)) {}
  std::vector<DriveDevice> drives_;
  // The Win32 backend's: the query, bound once, and the buffer for its answer, grown only when an
  // answer asks for more.
  void (*query_)() = nullptr;
  std::wstring buffer_;
};

// The Win32 form of a kernel image path: the device of one of `drives` replaced by its letter,
// "\Device\Mup\" by "\\"; nothing for a path on any other device.
std::optional<std::string> win32ImagePath(std::string_view devicePath,
                                          const std::vector<DriveDevice>& drives);

// GetDriveTypeW of a root path such as "C:\".
std::uint32_t driveType(std::string_view rootPath);
inline constexpr std::uint32_t driveUnknown = 0;
inline constexpr std::uint32_t driveNoRootDir = 1;
inline constexpr std::uint32_t driveRemovable = 2;
inline constexpr std::uint32_t driveFixed = 3;
inline constexpr std::uint32_t driveRemote = 4;
inline constexpr std::uint32_t driveCdrom = 5;
inline constexpr std::uint32_t driveRamdisk = 6;

}  // namespace platform
