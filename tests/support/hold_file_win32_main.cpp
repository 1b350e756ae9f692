// Holds one file open the way a running program holds its data files: reading and writing shared,
// deletion not, for the given number of milliseconds. Environment variables in the path are
// expanded, so that a path with blanks can be passed as one word ("%ProgramFiles%\x"). Prints
// "held" once the file is open, or "not held CODE" and ends with that Windows code.
//   hold_file.exe PATH MS

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 99;
  wchar_t path[MAX_PATH];
  if (ExpandEnvironmentStringsW(argv[1], path, MAX_PATH) == 0) return 98;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    std::printf("not held %lu\n", code);
    std::fflush(stdout);
    return static_cast<int>(code);
  }
  std::printf("held\n");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
