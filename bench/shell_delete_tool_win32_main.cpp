// shell_delete_tool.exe PATH: deletes the folder PATH with everything in it the way Explorer does
// on Shift+Delete without any dialog (SHFileOperationW, FO_DELETE, FOF_NO_UI, no recycle bin) and
// prints the milliseconds it took. Exit code 0 on success, 1 on failure (the shell's code on
// standard error, also when an operation was aborted), 2 for wrong arguments.

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: shell_delete_tool PATH\n", stderr);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  // The source list is a sequence of NUL-terminated paths ended by one more NUL.
  std::wstring from(argv[1]);
  from.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_NO_UI;
  const int code = SHFileOperationW(&operation);
  if (code != 0 || operation.fAnyOperationsAborted) {
    std::fprintf(stderr, "SHFileOperationW: code %d, aborted %d\n", code,
                 operation.fAnyOperationsAborted);
    return 1;
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  std::printf("%.1f\n", took.count());
  return 0;
}
