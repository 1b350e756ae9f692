// The conformance suite on Windows (and Wine): fixtures are made with plain Win32 calls, never
// with the operations under test.

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "conformance/environment.h"
#include "platform/privilege.h"
#include "platform/self.h"
#include "platform/win32/registry_key.h"
#include "platform/win32/wide_text.h"

namespace conformance {
namespace {

std::wstring wide(std::string_view text) {
  auto converted = platform::win32::toWide(text);
  return converted ? *converted : std::wstring();
}

bool runningOnWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// "Suite.Name" of the running test, usable as a file and key name.
std::string currentTestName() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? "outside-a-test"
                                     : std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '-';
  }
  return name;
}

std::string systemDrive() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
  if (length < 2 || length >= MAX_PATH || buffer[1] != L':') return "C:";
  return platform::win32::fromWide(std::wstring_view(buffer, 2));
}

std::string scratchRoot() { return systemDrive() + "\\conformance-scratch"; }
constexpr const char* scratchKeyRoot = "SOFTWARE\\OstrelConformance";

std::string parentOf(std::string_view path) {
  const auto slash = path.find_last_of('\\');
  if (slash == std::string_view::npos || slash <= 2) return {};
  return std::string(path.substr(0, slash));
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class OwnedService {
 public:
  explicit OwnedService(SC_HANDLE handle) : handle_(handle) {}
  ~OwnedService() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  OwnedService(const OwnedService&) = delete;
  OwnedService& operator=(const OwnedService&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

class OwnedKey {
 public:
  OwnedKey() = default;
  ~OwnedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OwnedKey(const OwnedKey&) = delete;
  OwnedKey& operator=(const OwnedKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

HKEY rootKey(platform::KeyRef root) { return platform::win32::toHkey(root); }

// The Unix path that Wine maps a Windows path to (kernel32's wine_get_unix_file_name); empty
// elsewhere.
std::string unixPathOf(const std::wstring& path) {
  using Mapping = char*(CDECL*)(LPCWSTR);
  const auto mapping = reinterpret_cast<Mapping>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (mapping == nullptr) return {};
  char* mapped = mapping(path.c_str());
  if (mapped == nullptr) return {};
  std::string result(mapped);
  HeapFree(GetProcessHeap(), 0, mapped);
  return result;
}

// Starts a Unix program under Wine, which runs an ELF file as a Unix process with the arguments
// of the command line. Its handle cannot be waited for (WAIT_FAILED), so callers watch for its
// effect.
bool startUnix(const wchar_t* program, std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return false;
  }
  OwnedHandle process(started.hProcess);
  OwnedHandle thread(started.hThread);
  return true;
}

// Whether the entry's attributes (INVALID_FILE_ATTRIBUTES while it is missing) come to satisfy
// `wanted` within five seconds.
template <class Wanted>
bool attributesBecome(const std::wstring& path, Wanted wanted) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (wanted(GetFileAttributesW(path.c_str()))) return true;
    Sleep(50);
  }
  return false;
}

std::wstring quoted(const std::string& unixPath) { return L"\"" + wide(unixPath) + L"\""; }

bool removeEntry(const std::wstring& path, DWORD attributes) {
  // Wine's only reparse points are Unix links, which its own deletion would follow: the link goes
  // through Unix, as itself.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && runningOnWine()) {
    const std::string link = unixPathOf(path);
    return !link.empty() && startUnix(L"Z:\\bin\\rm", L"rm -f -- " + quoted(link)) &&
           attributesBecome(path, [](DWORD now) { return now == INVALID_FILE_ATTRIBUTES; });
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

// Depth first; a reparse point is removed itself and never entered.
bool removeWideTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  const bool descend = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (descend) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!removeWideTree(path + L"\\" + name)) {
          FindClose(search);
          return false;
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  return removeEntry(path, attributes);
}

// FSCTL_SET_REPARSE_POINT on an existing, empty folder or file, which is removed again when that
// fails.
bool setReparseDataOrRemove(std::string_view path, std::vector<unsigned char> buffer) {
  bool set = false;
  {
    OwnedHandle entry(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    DWORD returned = 0;
    set = entry.valid() &&
          DeviceIoControl(entry.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                          static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr) != 0;
  }
  if (!set) removeTree(path);
  return set;
}

void appendLittleEndian(std::vector<unsigned char>& buffer, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) buffer.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The header every Microsoft reparse buffer starts with: tag, data length, reserved.
std::vector<unsigned char> reparseHeader(std::uint32_t tag, std::size_t dataLength) {
  std::vector<unsigned char> buffer;
  appendLittleEndian(buffer, tag, 4);
  appendLittleEndian(buffer, static_cast<std::uint32_t>(dataLength), 2);
  appendLittleEndian(buffer, 0, 2);
  return buffer;
}

bool createEmptyEntry(std::string_view path, bool directory) {
  const auto parent = parentOf(path);
  if (!parent.empty() && !createFolder(parent)) return false;
  const std::wstring widePath = wide(path);
  if (directory) return CreateDirectoryW(widePath.c_str(), nullptr) != 0;
  OwnedHandle file(CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

}  // namespace

// The test child is built beside the test executables.
std::string testChildPath() {
  auto self = platform::ownExecutablePath();
  if (!self) return {};
  return self->substr(0, self->find_last_of('\\') + 1) + "test_child.exe";
}

std::string missing(Facility facility) {
  if (facility == Facility::listedLinkOpenedAsFolder && !runningOnWine()) {
    return "Windows lists and opens the same entry; only an entry swapped in between disagrees, "
           "which the simulated machine stages";
  }
  if (!runningOnWine()) return {};
  switch (facility) {
    case Facility::reparsePoints:
      return "Wine has no reparse points: CreateSymbolicLinkW is a stub, FSCTL_SET_REPARSE_POINT "
             "fails and FILE_OPEN_REPARSE_POINT has no effect";
    case Facility::hivePrivilegeCheck:
      // Measured: Wine refuses RegLoadKeyW with ERROR_PRIVILEGE_NOT_HELD as Windows does.
      return {};
    case Facility::loadedHiveFileHeld:
      return "Wine does not hold a hive file loaded with RegLoadKeyW: an open of it for reading "
             "succeeds while it is loaded (and a load that fails leaves an empty key of that "
             "name under HKEY_USERS)";
    case Facility::unloadRefusedWhileKeyOpen:
      return "Wine's RegUnLoadKeyW unloads a hive while a key below it is still open";
    case Facility::unloadedHiveWrittenBack:
      return "Wine writes no change to a hive loaded with RegLoadKeyW back to its file: after "
             "RegUnLoadKeyW and a load again the old keys and values are there";
    case Facility::processCommandLine:
      return "Wine's NtQueryInformationProcess refuses ProcessCommandLineInformation (60) with "
             "STATUS_INVALID_INFO_CLASS";
    case Facility::serviceConfigurationLevels:
      return "Wine's QueryServiceConfig2W refuses SERVICE_CONFIG_DELAYED_AUTO_START_INFO (3) and "
             "SERVICE_CONFIG_SERVICE_SID_INFO (5) with ERROR_INVALID_LEVEL";
    case Facility::jobQuery:
      return "Wine's IsProcessInJob reports no job for a process that joined one, and "
             "QueryInformationJobObject hands back no limit flags";
    case Facility::fileSecurity:
      return "Wine synthesises a file's security descriptor (owner the Wine user, DACL from the "
             "Unix mode bits), so a DACL given at creation cannot be read back";
    case Facility::endedProcessRefusesTermination:
      return "Wine's TerminateProcess reports success for a process that has already ended, "
             "where Windows fails with ERROR_ACCESS_DENIED";
    case Facility::unconvertibleNames:
      return "Wine refuses names with unpaired surrogates: CreateFileW fails with "
             "ERROR_FILE_NOT_FOUND";
    case Facility::listedLinkOpenedAsFolder:
      return {};
    case Facility::controlCExitCode:
      return "Wine's default Ctrl+C handler ends the process with exit code 0, where Windows "
             "gives STATUS_CONTROL_C_EXIT";
    case Facility::controlBreakEvent:
      return "Wine's GenerateConsoleCtrlEvent refuses CTRL_BREAK_EVENT with ERROR_INVALID_HANDLE";
    case Facility::processIdImageNames:
      return "Wine 8's NtQuerySystemInformation refuses SystemProcessIdInformation (88) with "
             "STATUS_INVALID_INFO_CLASS";
    case Facility::keyQueryAccessCheck:
      return "Wine 8's RegQueryInfoKeyW answers on a handle opened without KEY_QUERY_VALUE";
    case Facility::deletedKeyRefusesDeletion:
      return "Wine 8's NtDeleteKey reports success on a handle whose key was deleted already "
             "(and deletes nothing else), where every other call on it fails with "
             "ERROR_KEY_DELETED";
  }
  return "unknown facility";
}

std::string ensureConsole() {
  if (GetConsoleCP() != 0) return {};
  // Wine attaches a process started without a terminal to a console that answers no code page
  // query, and AllocConsole then refuses with ERROR_ACCESS_DENIED: it is left first.
  FreeConsole();
  if (!AllocConsole()) return "AllocConsole failed with " + std::to_string(GetLastError());
  if (GetConsoleCP() == 0) {
    return "Wine gives a process started without a terminal consoles that answer no code page "
           "(GetConsoleCP 0, also after AllocConsole); tests/wine/check-console-code-pages.sh "
           "runs this test under a pseudo-terminal";
  }
  return {};
}

OwnWindowStation::OwnWindowStation() {
  HWINSTA previous = GetProcessWindowStation();
  const std::wstring name = L"OddConformance" + std::to_wstring(GetCurrentProcessId());
  HWINSTA created = CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
  if (previous == nullptr || created == nullptr) {
    failure_ = "CreateWindowStationW failed with " + std::to_string(GetLastError());
    if (created != nullptr) CloseWindowStation(created);
    return;
  }
  if (!SetProcessWindowStation(created)) {
    failure_ = "SetProcessWindowStation failed with " + std::to_string(GetLastError());
    CloseWindowStation(created);
    return;
  }
  previous_ = reinterpret_cast<std::uintptr_t>(previous);
  created_ = reinterpret_cast<std::uintptr_t>(created);
}

OwnWindowStation::~OwnWindowStation() {
  if (created_ == 0) return;
  (void)SetProcessWindowStation(reinterpret_cast<HWINSTA>(previous_));
  CloseWindowStation(reinterpret_cast<HWINSTA>(created_));
}

std::string scratchFolder() {
  const std::string path =
      scratchRoot() + "\\" + std::to_string(GetCurrentProcessId()) + "." + currentTestName();
  // Another test process may remove the shared root between our creating it and the folder.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (removeTree(path) && createFolder(path)) return path;
  }
  return {};
}

bool createFolder(std::string_view path) {
  const std::wstring widePath = wide(path);
  if (widePath.empty()) return false;
  if (isFolder(widePath)) return true;
  const auto parent = parentOf(path);
  if (!parent.empty() && !createFolder(parent)) return false;
  return CreateDirectoryW(widePath.c_str(), nullptr) != 0 || isFolder(widePath);
}

bool writeFile(std::string_view path, std::string_view bytes) {
  const auto parent = parentOf(path);
  if (!parent.empty() && !createFolder(parent)) return false;
  OwnedHandle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD chunk = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
    if (!WriteFile(file.get(), bytes.data() + written, wanted, &chunk, nullptr) || chunk == 0) {
      return false;
    }
    written += chunk;
  }
  return true;
}

bool removeTree(std::string_view path) {
  const std::wstring widePath = wide(path);
  if (widePath.empty() || !removeWideTree(widePath)) return false;
  // The shared root goes with the last test folder in it; while others remain, this fails.
  if (parentOf(path) == scratchRoot()) RemoveDirectoryW(wide(scratchRoot()).c_str());
  return true;
}

bool writeFileNamed(std::string_view folder, std::u16string_view relative, std::string_view bytes) {
  std::wstring path = wide(folder);
  if (path.empty() || !createFolder(folder)) return false;
  const std::wstring units(relative.begin(), relative.end());
  for (std::size_t start = 0;;) {
    const std::size_t end = units.find(L'\\', start);
    path += L"\\" + units.substr(start, end - start);
    if (end == std::wstring::npos) break;
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
    start = end + 1;
  }
  OwnedHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.valid() &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
             0 &&
         written == bytes.size();
}

bool createHardLink(std::string_view path, std::string_view existing) {
  const auto parent = parentOf(path);
  if (!parent.empty() && !createFolder(parent)) return false;
  return CreateHardLinkW(wide(path).c_str(), wide(existing).c_str(), nullptr) != 0;
}

// Under Wine: a Unix symbolic link, made by ln, which Wine lists with FILE_ATTRIBUTE_REPARSE_POINT
// and opens as the folder it points to even with FILE_FLAG_OPEN_REPARSE_POINT.
bool createLinkListedOpenedAsFolder(std::string_view path, std::string_view target) {
  if (!runningOnWine()) return false;
  const auto parent = parentOf(path);
  if (parent.empty() || !createFolder(parent)) return false;
  const std::string folder = unixPathOf(wide(parent));
  const std::string pointedAt = unixPathOf(wide(target));
  if (folder.empty() || pointedAt.empty()) return false;
  const std::string name(path.substr(parent.size() + 1));
  return startUnix(L"Z:\\bin\\ln",
                   L"ln -s -- " + quoted(pointedAt) + L" " + quoted(folder + "/" + name)) &&
         attributesBecome(wide(path), [](DWORD now) {
           return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
         });
}

bool createSymbolicLink(std::string_view path, std::string_view target, bool directory) {
  const auto parent = parentOf(path);
  if (!parent.empty() && !createFolder(parent)) return false;
  // Without the privilege to create links, Windows 10 still allows it in developer mode.
  constexpr DWORD allowUnprivileged = 0x2;
  const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | allowUnprivileged;
  return CreateSymbolicLinkW(wide(path).c_str(), wide(target).c_str(), flags) != 0;
}

bool createJunction(std::string_view path, std::string_view target) {
  if (!createEmptyEntry(path, true)) return false;
  const std::wstring substitute = L"\\??\\" + wide(target);
  const std::wstring print = wide(target);
  const auto substituteBytes = substitute.size() * sizeof(wchar_t);
  const auto printBytes = print.size() * sizeof(wchar_t);
  // Offsets and lengths of both names, then both names each followed by a NUL.
  const std::size_t dataLength = 8 + substituteBytes + 2 + printBytes + 2;
  auto buffer = reparseHeader(IO_REPARSE_TAG_MOUNT_POINT, dataLength);
  appendLittleEndian(buffer, 0, 2);
  appendLittleEndian(buffer, static_cast<std::uint32_t>(substituteBytes), 2);
  appendLittleEndian(buffer, static_cast<std::uint32_t>(substituteBytes + 2), 2);
  appendLittleEndian(buffer, static_cast<std::uint32_t>(printBytes), 2);
  for (const std::wstring* name : {&substitute, &print}) {
    for (wchar_t unit : *name) appendLittleEndian(buffer, unit, 2);
    appendLittleEndian(buffer, 0, 2);
  }
  return setReparseDataOrRemove(path, buffer);
}

bool createReparsePoint(std::string_view path, std::uint32_t tag, bool directory) {
  if (!createEmptyEntry(path, directory)) return false;
  // Microsoft tags carry their data right after the header; a few bytes are enough to mark it.
  const std::vector<unsigned char> data = {1, 0, 0, 0};
  auto buffer = reparseHeader(tag, data.size());
  buffer.insert(buffer.end(), data.begin(), data.end());
  return setReparseDataOrRemove(path, buffer);
}

std::string scratchKey() {
  const std::string path = std::string(scratchKeyRoot) + "\\" +
                           std::to_string(GetCurrentProcessId()) + "." + currentTestName();
  if (!removeKeyTree(platform::hkeyLocalMachine, path) ||
      !createKey(platform::hkeyLocalMachine, path)) {
    return {};
  }
  return path;
}

bool createKey(platform::KeyRef root, std::string_view path) {
  OwnedKey key;
  return RegCreateKeyExW(rootKey(root), wide(path).c_str(), 0, nullptr, 0,
                         KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.out(), nullptr) == ERROR_SUCCESS;
}

bool createSubkeyNamed(platform::KeyRef root, std::string_view path, std::u16string_view name) {
  std::wstring full = wide(path);
  if (full.empty() && !path.empty()) return false;
  full += L'\\';
  full.append(name.begin(), name.end());
  OwnedKey key;
  return RegCreateKeyExW(rootKey(root), full.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                         nullptr, key.out(), nullptr) == ERROR_SUCCESS;
}

bool setValue(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint32_t type, std::string_view data) {
  OwnedKey key;
  if (RegCreateKeyExW(rootKey(root), wide(path).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                      nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring wideName = wide(name);
  if (wideName.empty() && !name.empty()) return false;
  return RegSetValueExW(key.get(), wideName.c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool setString(platform::KeyRef root, std::string_view path, std::string_view name,
               std::string_view text, std::uint32_t type) {
  std::wstring wideText = wide(text);
  if (wideText.empty() && !text.empty()) return false;
  std::string bytes((wideText.size() + 1) * sizeof(wchar_t), '\0');
  std::memcpy(bytes.data(), wideText.c_str(), bytes.size());
  return setValue(root, path, name, type, bytes);
}

bool setDword(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint32_t value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return setValue(root, path, name, REG_DWORD, bytes);
}

bool setQword(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint64_t value) {
  std::string bytes(8, '\0');
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return setValue(root, path, name, REG_QWORD, bytes);
}

bool removeKeyTree(platform::KeyRef root, std::string_view path) {
  const LSTATUS status = RegDeleteTreeW(rootKey(root), wide(path).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
  // The shared root key goes with the last test key in it; while others remain, this fails.
  if (root.raw() == platform::hkeyLocalMachine.raw() && parentOf(path) == scratchKeyRoot) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(scratchKeyRoot).c_str());
  }
  return true;
}

bool createRegistryLink(std::string_view path, std::string_view targetPath) {
  OwnedKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, nullptr,
                      REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                      KEY_WRITE | KEY_CREATE_LINK | KEY_WOW64_64KEY, nullptr, key.out(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // An NT path, stored without a terminator.
  const std::wstring target = L"\\REGISTRY\\MACHINE\\" + wide(targetPath);
  return RegSetValueExW(key.get(), L"SymbolicLinkValue", 0, REG_LINK,
                        reinterpret_cast<const BYTE*>(target.data()),
                        static_cast<DWORD>(target.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool removeRegistryLink(std::string_view path) {
  using DeleteKey = LONG(WINAPI*)(HANDLE);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto deleteKey = ntdll == nullptr ? nullptr
                                    : reinterpret_cast<DeleteKey>(reinterpret_cast<void (*)()>(
                                          GetProcAddress(ntdll, "NtDeleteKey")));
  if (deleteKey == nullptr) return false;
  OwnedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), REG_OPTION_OPEN_LINK,
                    DELETE | KEY_WOW64_64KEY, key.out()) != ERROR_SUCCESS) {
    return false;
  }
  return deleteKey(key.get()) == 0;
}

bool saveHive(platform::KeyRef root, std::string_view path, std::string_view file) {
  // RegSaveKeyW needs the backup privilege enabled.
  if (platform::enablePrivilege(platform::backupPrivilege).failed()) return false;
  OwnedKey key;
  if (RegOpenKeyExW(platform::win32::toHkey(root), wide(path).c_str(), 0, KEY_READ, key.out()) !=
      ERROR_SUCCESS) {
    return false;
  }
  return RegSaveKeyW(key.get(), wide(file).c_str(), nullptr) == ERROR_SUCCESS;
}

bool createService(std::string_view name, std::string_view commandLine) {
  auto wideName = platform::win32::toWide(name);
  auto wideCommandLine = platform::win32::toWide(commandLine);
  if (!wideName || !wideCommandLine) return false;
  OwnedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.get() == nullptr) return false;
  OwnedService service(
      CreateServiceW(manager.get(), wideName->c_str(), wideName->c_str(), SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                     wideCommandLine->c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  return service.get() != nullptr;
}

bool removeService(std::string_view name) {
  auto wideName = platform::win32::toWide(name);
  if (!wideName) return false;
  OwnedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return false;
  OwnedService service(OpenServiceW(manager.get(), wideName->c_str(), DELETE));
  if (service.get() == nullptr) {
    const DWORD error = GetLastError();
    return error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_SERVICE_MARKED_FOR_DELETE;
  }
  return DeleteService(service.get()) != 0 || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
}

std::string unusedDriveRoot() {
  const DWORD used = GetLogicalDrives();
  // From Z down: the letters at the end of the alphabet are the least likely to appear meanwhile.
  for (int letter = 'Z'; letter >= 'D'; --letter) {
    if ((used & (DWORD{1} << (letter - 'A'))) == 0) {
      return std::string(1, static_cast<char>(letter)) + ":\\";
    }
  }
  return {};
}

}  // namespace conformance
