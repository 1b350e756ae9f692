// peak_memory_probe.exe PROGRAM: starts PROGRAM (a C:\ path, no arguments) as the user would, finds
// the worker it starts (the child whose image has PROGRAM's name) and follows the worker's
// PeakWorkingSetSize until it ends. Prints "worker peak working set: BYTES" (or "worker not seen")
// and the launcher's own peak to standard error; the exit code is PROGRAM's.

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv);

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::wstring fileNameOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The identifier of a running child of `parent` whose image is named `image`, or 0.
DWORD childNamed(DWORD parent, const std::wstring& image) {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, image.c_str()) == 0) {
      return entry.th32ProcessID;
    }
  }
  return 0;
}

SIZE_T peakOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(process, &counters, sizeof counters) ? counters.PeakWorkingSetSize
                                                                   : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: peak_memory_probe PROGRAM\n", stderr);
    return 99;
  }
  std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &started)) {
    std::fprintf(stderr, "CreateProcessW: %lu\n", GetLastError());
    return 98;
  }
  Handle launcher(started.hProcess);
  Handle launcherThread(started.hThread);
  const std::wstring image = fileNameOf(argv[1]);

  SIZE_T workerPeak = 0;
  bool workerSeen = false;
  while (WaitForSingleObject(launcher.get(), 0) == WAIT_TIMEOUT) {
    const DWORD id = childNamed(started.dwProcessId, image);
    if (id == 0) {
      Sleep(5);
      continue;
    }
    Handle worker(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE, id));
    if (worker.get() == nullptr) {
      Sleep(5);
      continue;
    }
    workerSeen = true;
    // The peak is a high-water mark: the last reading before the end is the run's peak. Windows
    // still answers for an ended process whose handle is open; a reading of 0 then keeps the last.
    do {
      workerPeak = std::max(workerPeak, peakOf(worker.get()));
    } while (WaitForSingleObject(worker.get(), 10) == WAIT_TIMEOUT);
    workerPeak = std::max(workerPeak, peakOf(worker.get()));
    break;
  }
  WaitForSingleObject(launcher.get(), INFINITE);
  DWORD code = 97;
  GetExitCodeProcess(launcher.get(), &code);
  if (workerSeen) {
    std::fprintf(stderr, "worker peak working set: %llu\n",
                 static_cast<unsigned long long>(workerPeak));
  } else {
    std::fputs("worker not seen\n", stderr);
  }
  std::fprintf(stderr, "launcher peak working set: %llu\n",
               static_cast<unsigned long long>(peakOf(launcher.get())));
  return static_cast<int>(code);
}
