// Hive files for the Wine check of signed-off profiles, written and read the way Windows' own
// tools do: a key of the machine hive saved into a file with RegSaveKeyW, and the REG_SZ values of
// one key inside a hive file, read after loading it under HKEY_USERS and unloaded again. Ends
// with the Windows code of the first failing call, after printing it.
//   hive_tool.exe save KEY FILE      KEY relative to HKEY_LOCAL_MACHINE; FILE must not exist
//   hive_tool.exe values FILE KEY    KEY relative to the hive's root; one "name=text" per line

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv);

namespace {

DWORD enable(const wchar_t* privilege) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return GetLastError();
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  DWORD code = ERROR_SUCCESS;
  if (!LookupPrivilegeValueW(nullptr, privilege, &privileges.Privileges[0].Luid) ||
      !AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr)) {
    code = GetLastError();
  } else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    code = ERROR_NOT_ALL_ASSIGNED;
  }
  CloseHandle(token);
  return code;
}

int failed(const char* call, DWORD code) {
  std::printf("%s failed: %lu\n", call, code);
  std::fflush(stdout);
  return static_cast<int>(code);
}

int save(const wchar_t* key, const wchar_t* file) {
  if (DWORD code = enable(L"SeBackupPrivilege")) return failed("AdjustTokenPrivileges", code);
  HKEY opened = nullptr;
  if (LSTATUS code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened)) {
    return failed("RegOpenKeyExW", static_cast<DWORD>(code));
  }
  const LSTATUS code = RegSaveKeyW(opened, file, nullptr);
  RegCloseKey(opened);
  if (code != ERROR_SUCCESS) return failed("RegSaveKeyW", static_cast<DWORD>(code));
  return 0;
}

int values(const wchar_t* file, const wchar_t* key) {
  for (const wchar_t* privilege : {L"SeBackupPrivilege", L"SeRestorePrivilege"}) {
    if (DWORD code = enable(privilege)) return failed("AdjustTokenPrivileges", code);
  }
  const wchar_t* mount = L"Odd-Hive-Tool";
  if (LSTATUS code = RegLoadKeyW(HKEY_USERS, mount, file)) {
    return failed("RegLoadKeyW", static_cast<DWORD>(code));
  }
  const std::wstring path = std::wstring(mount) + L"\\" + key;
  HKEY opened = nullptr;
  LSTATUS code = RegOpenKeyExW(HKEY_USERS, path.c_str(), 0, KEY_READ, &opened);
  if (code == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD nameLength = 256;
      wchar_t data[1024];
      DWORD dataBytes = sizeof data - sizeof(wchar_t);
      DWORD type = 0;
      code = RegEnumValueW(opened, index, name, &nameLength, nullptr, &type,
                           reinterpret_cast<BYTE*>(data), &dataBytes);
      if (code != ERROR_SUCCESS) break;
      if (type != REG_SZ) continue;
      data[dataBytes / sizeof(wchar_t)] = L'\0';
      std::printf("%ls=%ls\n", name, data);
    }
    if (code == ERROR_NO_MORE_ITEMS) code = ERROR_SUCCESS;
    RegCloseKey(opened);
  }
  std::fflush(stdout);
  const LSTATUS unloaded = RegUnLoadKeyW(HKEY_USERS, mount);
  if (code != ERROR_SUCCESS) return failed("RegEnumValueW", static_cast<DWORD>(code));
  if (unloaded != ERROR_SUCCESS) return failed("RegUnLoadKeyW", static_cast<DWORD>(unloaded));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"save") return save(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"values") return values(argv[2], argv[3]);
  return 99;
}
