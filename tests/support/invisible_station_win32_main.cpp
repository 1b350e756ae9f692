// Starts a program the way a service or a task "whether or not a user is logged on" gets it: on a
// window station that is not the interactive one, so that it has no visible display surfaces.
// Creates the station and a desktop in it, starts PROGRAM with ARGUMENTS on that desktop with this
// process's standard handles, and ends with its exit code. Prints "station 0xFLAGS" first, the
// station's UOI_FLAGS as the starter reads them.
//   invisible_station.exe PROGRAM [ARGUMENTS...]

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv);

namespace {

// The quoting that CommandLineToArgvW reverses, for the simple arguments of the Wine checks.
std::wstring quoted(const std::wstring& argument) {
  if (argument.find_first_of(L" \t\"") == std::wstring::npos && !argument.empty()) return argument;
  std::wstring text = L"\"";
  for (wchar_t c : argument) {
    if (c == L'"') text += L'\\';
    text += c;
  }
  return text + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 99;
  const std::wstring name = L"OddInvisible" + std::to_wstring(GetCurrentProcessId());
  HWINSTA station = CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
  if (station == nullptr) {
    std::printf("no station %lu\n", GetLastError());
    return 98;
  }
  HWINSTA interactive = GetProcessWindowStation();
  if (!SetProcessWindowStation(station)) {
    std::printf("not entered %lu\n", GetLastError());
    return 98;
  }
  HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr) {
    std::printf("no desktop %lu\n", GetLastError());
    return 98;
  }
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  (void)GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed);
  std::printf("station 0x%lx\n", flags.dwFlags);
  std::fflush(stdout);
  (void)SetProcessWindowStation(interactive);

  std::wstring commandLine = quoted(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + quoted(argv[i]);
  std::wstring desktopName = name + L"\\Default";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktopName.data();
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("not started %lu\n", GetLastError());
    return 97;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  (void)GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseDesktop(desktop);
  CloseWindowStation(station);
  return static_cast<int>(code);
}
