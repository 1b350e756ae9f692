// Drives the Wine check of console events during a removal: starts the program on a console of
// its own that it shares with it, waits until the removal has reached a given point (a file
// appears), then either sends Ctrl+C to that console or ends the launcher the way the system does
// after its window was closed, and reports what it saw on standard error:
//
//   console_event_driver c|end TRIGGER_FILE PROGRAM
//
// "c": GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); the driver's own handler takes the event and
// tells whether it arrived at all. "end": TerminateProcess of the launcher; the driver then waits
// for the worker's single-run mutex to disappear, which happens when the worker's sequence ends.
// The exit code is the launcher's.

#include <windows.h>

#include <string>

namespace {

constexpr DWORD triggerWaitMs = 150000;
constexpr DWORD workerWaitMs = 120000;
constexpr const wchar_t* singleRunMutex = L"Global\\Velmorant.StandaloneRemoval.v1";

HANDLE driverControlCReceived = nullptr;

BOOL WINAPI takeControlEvents(DWORD event) {
  if (event == CTRL_C_EVENT) SetEvent(driverControlCReceived);
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

HANDLE savedError = nullptr;

void report(const std::string& line) {
  const std::string text = "driver: " + line + "\r\n";
  DWORD written = 0;
  WriteFile(savedError, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

bool waitForFile(const std::wstring& path, HANDLE process) {
  for (DWORD waited = 0; waited < triggerWaitMs; waited += 50) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return false;
  }
  return false;
}

}  // namespace

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring mode = argv[1];
  const std::wstring trigger = argv[2];
  std::wstring commandLine = L"\"" + std::wstring(argv[3]) + L"\"";
  HANDLE output = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  savedError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
  HANDLE input = inheritable(GetStdHandle(STD_INPUT_HANDLE));
  // A console of its own for the driver and the launcher alone: the event must not reach the
  // harness's cmd.exe.
  FreeConsole();
  if (!AllocConsole()) report("AllocConsole failed with " + std::to_string(GetLastError()));
  driverControlCReceived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(takeControlEvents, TRUE);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = savedError;
  PROCESS_INFORMATION launcher{};
  if (!CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &launcher)) {
    report("the program did not start: " + std::to_string(GetLastError()));
    return 1;
  }
  CloseHandle(launcher.hThread);

  if (!waitForFile(trigger, launcher.hProcess)) {
    report("the removal never reached the trigger");
  } else if (mode == L"c") {
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
      report("GenerateConsoleCtrlEvent failed with " + std::to_string(GetLastError()));
    } else {
      report("Ctrl+C sent");
      const bool arrived = WaitForSingleObject(driverControlCReceived, 2000) == WAIT_OBJECT_0;
      report(arrived ? "Ctrl+C arrived in this console" : "Ctrl+C never arrived in this console");
    }
  } else if (mode == L"end") {
    TerminateProcess(launcher.hProcess, 1);
    WaitForSingleObject(launcher.hProcess, 5000);
    report("launcher ended");
    const DWORD started = GetTickCount();
    for (;;) {
      HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, singleRunMutex);
      if (mutex == nullptr) {
        report("worker finished " + std::to_string(GetTickCount() - started) +
               " ms after the launcher ended");
        break;
      }
      CloseHandle(mutex);
      if (GetTickCount() - started > workerWaitMs) {
        report("worker still running");
        break;
      }
      Sleep(100);
    }
  }
  WaitForSingleObject(launcher.hProcess, triggerWaitMs);
  DWORD exitCode = 1;
  GetExitCodeProcess(launcher.hProcess, &exitCode);
  report("launcher exit code " + std::to_string(exitCode));
  return static_cast<int>(exitCode);
}
