#pragma once
// The operations of the simulated machine, each named by the Win32 call it stands for: the one
// list that the bindings, the call record, faults, moments and tests share. An Operation is made
// from a name at compile time only, so a misspelt name does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

namespace sim {

inline constexpr auto operationNames = std::to_array<std::string_view>({
    "AdjustTokenPrivileges",
    "AssignProcessToJobObject",
    "CloseHandle",
    "CloseServiceHandle",
    "ControlService",
    "ConvertSidToStringSidW",
    "CreateFileW",
    "CreateJobObjectW",
    "CreateMutexExW",
    "CreateMutexW",
    "CreateProcessW",
    "CreateThread",
    "DeleteService",
    "EnumProcesses",
    "ExpandEnvironmentStringsW",
    "GenerateConsoleCtrlEvent",
    "GetAce",
    "GetConsoleCP",
    "GetConsoleMode",
    "GetCurrentDirectoryW",
    "GetCurrentProcessId",
    "GetDriveTypeW",
    "GetEnvironmentVariableW",
    "GetExitCodeProcess",
    "GetFileInformationByHandle",
    "GetFileInformationByHandleEx",
    "GetModuleFileNameW",
    "GetSecurityDescriptorDacl",
    "GetSecurityDescriptorOwner",
    "GetSecurityInfo",
    "GetSystemDirectoryW",
    "GetSystemTime",
    "GetTokenInformation",
    "GetUserObjectInformationW",
    "MessageBoxW",
    "MoveFileExW",
    "NtCreateFile",
    "NtDeleteKey",
    "NtQueryDirectoryFile",
    "NtQueryInformationProcess",
    "NtQuerySystemInformation",
    "NtSetInformationFile",
    "OpenProcess",
    "OpenProcessToken",
    "OpenSCManagerW",
    "OpenServiceW",
    "ProcessPrng",
    "QueryDosDeviceW",
    "QueryFullProcessImageNameW",
    "QueryInformationJobObject",
    "QueryServiceConfig2W",
    "QueryServiceConfigW",
    "ReadFile",
    "RegCloseKey",
    "RegDeleteKeyW",
    "RegDeleteValueW",
    "RegEnumKeyExW",
    "RegGetValueW",
    "RegLoadKeyW",
    "RegOpenKeyExW",
    "RegQueryInfoKeyW",
    "RegQueryValueExW",
    "RegRenameKey",
    "RegUnLoadKeyW",
    "ReleaseMutex",
    "SHGetKnownFolderPath",
    "SetConsoleCP",
    "SetConsoleCtrlHandler",
    "SetEnvironmentVariableW",
    "SetFileInformationByHandle",
    "SetInformationJobObject",
    "ShellExecuteW",
    "Sleep",
    "TerminateProcess",
    "WaitForSingleObject",
    "WinHttpSendRequest",
    "WriteConsoleW",
    "WriteFile",
});

class Operation {
 public:
  // Only a listed name is a constant expression here.
  consteval Operation(const char* name) : index_(indexOf(name)) {}  // NOLINT: implicit on purpose

  constexpr std::string_view name() const { return operationNames[index_]; }
  constexpr std::size_t index() const { return index_; }
  constexpr bool startsWith(std::string_view prefix) const { return name().starts_with(prefix); }

  friend bool operator==(Operation, Operation) = default;
  friend std::ostream& operator<<(std::ostream& out, Operation operation) {
    return out << operation.name();
  }

 private:
  static consteval std::uint8_t indexOf(std::string_view name) {
    for (std::size_t i = 0; i < operationNames.size(); ++i) {
      if (operationNames[i] == name) return static_cast<std::uint8_t>(i);
    }
    throw "not an operation of the simulated machine";
  }

  std::uint8_t index_;
};

}  // namespace sim
