// Starts a program the way a badly behaved parent does and watches it end: its standard handles
// may be missing, meaningless or pipes nobody reads, and a second copy may start while the first
// one runs. Every message box titled TITLE that the program (or a program it started) shows is
// reported with its text and answered; the program must end within the limit, or it is reported
// as hanging and terminated together with the programs it started.
//
//   bad_launch.exe LAUNCH [--then LAUNCH]...
//   LAUNCH: [--name NAME] [--in K] [--out K] [--err K] [--answer yes|no|ok]... [--limit SECONDS]
//           [--twice IMAGE] TITLE PROGRAM
//
// The launches run one after the other, each announced by a line "case NAME".
//   PROGRAM: a path, or @FILE for the path written in FILE as UTF-8 (when it holds blanks, which
//      the command line of a batch file would split).
//   K: inherit (the default), null, invalid, closed (a handle value closed before the start),
//      full (a pipe filled until writes block, never read), broken (a pipe whose read end is
//      closed). Answers are used in order; a box beyond them gets ok.
//   --twice IMAGE: start PROGRAM (as NAME-first), answer its boxes until a program named IMAGE
//      runs beneath it, then start PROGRAM again (as NAME-second) and serve it to its end; then
//      end IMAGE and serve the first copy to its end.
//
// Output lines (UTF-8; line feeds inside a box text are written as "\n"):
//   note: ...                      what was prepared
//   case NAME                      a launch begins
//   box NAME +MS ms: TEXT          a box of the copy NAME, MS after its previous answer (or start)
//   exit NAME: CODE after MS ms (MS ms after its last answer)
//   hang NAME: still running after SECONDS s
// Exit code 0 when every copy ended by itself (or could not be started: a note says so), 3 after
// a hang, 2 for bad usage.

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cwchar>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/utf.h"
#include "support/bad_launch_streams_win32.h"

namespace {

std::string utf8(std::wstring_view wide) {
  return base::toUtf8(std::u16string(wide.begin(), wide.end()));
}

void say(const std::string& line) {
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

struct ProcessEntry {
  DWORD id = 0;
  DWORD parent = 0;
  std::wstring image;
};

std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> list;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return list;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  CloseHandle(snapshot);
  return list;
}

bool descendsFrom(const std::vector<ProcessEntry>& list, DWORD id, DWORD ancestor) {
  for (int depth = 0; depth < 8 && id != 0; ++depth) {
    if (id == ancestor) return true;
    DWORD parent = 0;
    for (const auto& entry : list) {
      if (entry.id == id) parent = entry.parent;
    }
    id = parent;
  }
  return false;
}

void terminateTree(DWORD root) {
  const auto list = processes();
  for (const auto& entry : list) {
    if (!descendsFrom(list, entry.id, root)) continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.id);
    if (process == nullptr) continue;
    TerminateProcess(process, 99);
    CloseHandle(process);
  }
}

struct Options {
  std::string name = "launch";
  std::wstring kinds[3] = {L"inherit", L"inherit", L"inherit"};
  std::vector<int> answers;
  DWORD limitMs = 60000;
  std::wstring twiceImage;
  std::wstring title;
  std::wstring program;
};

struct Launch {
  explicit Launch(std::string launchName) : name(std::move(launchName)) {}
  std::string name;
  std::unique_ptr<bad_launch::Streams> streams;
  HANDLE process = nullptr;
  DWORD id = 0;
  std::deque<int> answers;
  ULONGLONG started = 0;
  ULONGLONG lastAnswer = 0;
  bool ended = false;
  bool hung = false;
};

bool start(const Options& options, Launch& launch) {
  launch.streams = std::make_unique<bad_launch::Streams>();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  HANDLE* slots[3] = {&startup.StartupInfo.hStdInput, &startup.StartupInfo.hStdOutput,
                      &startup.StartupInfo.hStdError};
  const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    if (!launch.streams->add(options.kinds[i], which[i], *slots[i])) {
      say("note: cannot prepare " + utf8(options.kinds[i]) + ", error " +
          std::to_string(GetLastError()));
      return false;
    }
  }
  for (const auto& note : launch.streams->notes()) say("note: " + launch.name + " " + note);

  // Only the handles prepared here reach the program, none of this helper's own.
  std::vector<HANDLE> inherited = launch.streams->inherited();
  std::vector<unsigned char> storage;
  DWORD flags = 0;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
      say("note: cannot list the inherited handles, error " + std::to_string(GetLastError()));
      return false;
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  std::wstring commandLine = L"\"" + options.program + L"\"";
  PROCESS_INFORMATION created{};
  const BOOL ok = CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr,
                                 inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                                 &startup.StartupInfo, &created);
  const DWORD error = GetLastError();
  if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!ok) {
    say("note: " + launch.name + " not started, error " + std::to_string(error));
    return false;
  }
  CloseHandle(created.hThread);
  launch.process = created.hProcess;
  launch.id = created.dwProcessId;
  launch.started = GetTickCount64();
  launch.answers.assign(options.answers.begin(), options.answers.end());
  return true;
}

std::wstring textOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
    return {};
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 2000, &copied)) {
    return {};
  }
  text.resize(copied);
  return text;
}

// The message of a box is its longest static text (the icon is a static control without one).
std::wstring boxMessage(HWND box) {
  std::wstring longest;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM found) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (_wcsicmp(name, L"Static") != 0) return TRUE;
        auto text = textOf(child);
        auto* best = reinterpret_cast<std::wstring*>(found);
        if (text.size() > best->size()) *best = std::move(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return longest;
}

std::string escaped(const std::wstring& text) {
  std::string out;
  for (char c : utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

class BoxWatcher {
 public:
  explicit BoxWatcher(std::wstring title) : title_(std::move(title)) {}

  void serve(std::vector<Launch*>& launches) {
    std::vector<HWND> boxes;
    Search search{&title_, &boxes};
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
          auto* wanted = reinterpret_cast<Search*>(found);
          if (!IsWindowVisible(window)) return TRUE;
          wchar_t text[128] = {};
          GetWindowTextW(window, text, 128);
          if (*wanted->title == text) wanted->boxes->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    for (auto it = answered_.begin(); it != answered_.end();) {
      it = IsWindow(*it) ? std::next(it) : answered_.erase(it);
    }
    if (boxes.empty()) return;
    const auto list = processes();
    for (HWND box : boxes) {
      if (answered_.count(box) != 0) continue;
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      for (Launch* launch : launches) {
        if (launch->ended || !descendsFrom(list, owner, launch->id)) continue;
        answer(*launch, box);
        break;
      }
    }
  }

 private:
  struct Search {
    const std::wstring* title;
    std::vector<HWND>* boxes;
  };

  void answer(Launch& launch, HWND box) {
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG since = launch.lastAnswer != 0 ? launch.lastAnswer : launch.started;
    say("box " + launch.name + " +" + std::to_string(now - since) +
        " ms: " + escaped(boxMessage(box)));
    int button = IDOK;
    if (!launch.answers.empty()) {
      button = launch.answers.front();
      launch.answers.pop_front();
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    launch.lastAnswer = now;
    answered_.insert(box);
  }

  std::wstring title_;
  std::set<HWND> answered_;
};

// Serves the boxes of all copies until `until` holds or every copy has ended.
template <class Until>
void serve(BoxWatcher& watcher, std::vector<Launch*> launches, DWORD limitMs, Until until) {
  for (;;) {
    watcher.serve(launches);
    bool running = false;
    for (Launch* launch : launches) {
      if (launch->ended) continue;
      const ULONGLONG now = GetTickCount64();
      if (WaitForSingleObject(launch->process, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(launch->process, &code);
        const ULONGLONG since = launch->lastAnswer != 0 ? launch->lastAnswer : launch->started;
        say("exit " + launch->name + ": " + std::to_string(code) + " after " +
            std::to_string(now - launch->started) + " ms (" + std::to_string(now - since) +
            " ms after its last answer)");
        launch->ended = true;
        continue;
      }
      if (now - launch->started > limitMs) {
        say("hang " + launch->name + ": still running after " + std::to_string(limitMs / 1000) +
            " s");
        terminateTree(launch->id);
        launch->ended = true;
        launch->hung = true;
        continue;
      }
      running = true;
    }
    if (!running || until()) return;
    Sleep(50);
  }
}

// The programs named IMAGE that run beneath ROOT.
std::vector<DWORD> imagesBeneath(const std::wstring& image, DWORD root) {
  std::vector<DWORD> found;
  const auto list = processes();
  for (const auto& entry : list) {
    if (_wcsicmp(entry.image.c_str(), image.c_str()) == 0 && descendsFrom(list, entry.id, root)) {
      found.push_back(entry.id);
    }
  }
  return found;
}

std::optional<std::wstring> pathFromFile(const std::wstring& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes(65536, '\0');
  DWORD got = 0;
  const BOOL read = ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(handle);
  if (!read) return std::nullopt;
  bytes.resize(got);
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  auto units = base::toUtf16(bytes);
  if (!units) return std::nullopt;
  return std::wstring(units->begin(), units->end());
}

// One launch: options up to TITLE and PROGRAM; "--then" starts the next.
std::optional<Options> parseLaunch(int argc, wchar_t** argv, int& i) {
  Options options;
  for (; i + 1 < argc && std::wstring_view(argv[i]).substr(0, 2) == L"--"; i += 2) {
    const std::wstring_view name(argv[i]);
    const std::wstring value(argv[i + 1]);
    if (name == L"--name") {
      options.name = utf8(value);
    } else if (name == L"--in") {
      options.kinds[0] = value;
    } else if (name == L"--out") {
      options.kinds[1] = value;
    } else if (name == L"--err") {
      options.kinds[2] = value;
    } else if (name == L"--limit") {
      options.limitMs = static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10) * 1000);
    } else if (name == L"--twice") {
      options.twiceImage = value;
    } else if (name == L"--answer") {
      if (value == L"yes") {
        options.answers.push_back(IDYES);
      } else if (value == L"no") {
        options.answers.push_back(IDNO);
      } else if (value == L"ok") {
        options.answers.push_back(IDOK);
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  if (argc - i < 2) return std::nullopt;
  options.title = argv[i++];
  options.program = argv[i++];
  if (options.program.starts_with(L"@")) {
    auto path = pathFromFile(options.program.substr(1));
    if (!path) return std::nullopt;
    options.program = std::move(*path);
  }
  return options;
}

std::optional<std::vector<Options>> parse(int argc, wchar_t** argv) {
  std::vector<Options> launches;
  int i = 1;
  for (;;) {
    auto options = parseLaunch(argc, argv, i);
    if (!options) return std::nullopt;
    launches.push_back(std::move(*options));
    if (i == argc) return launches;
    if (std::wstring_view(argv[i]) != L"--then") return std::nullopt;
    ++i;
  }
}

// Returns false after a hang.
bool runOnce(const Options& options) {
  BoxWatcher watcher(options.title);
  Launch first(options.name);
  if (!start(options, first)) return true;
  serve(watcher, {&first}, options.limitMs, [] { return false; });
  return !first.hung;
}

bool runTwice(const Options& options) {
  BoxWatcher watcher(options.title);
  Launch first(options.name + "-first");
  if (!start(options, first)) return true;
  serve(watcher, {&first}, options.limitMs,
        [&] { return !imagesBeneath(options.twiceImage, first.id).empty(); });
  if (first.ended) return !first.hung;
  say("note: " + first.name + " runs " + utf8(options.twiceImage));
  Launch second(options.name + "-second");
  if (start(options, second)) {
    serve(watcher, {&first, &second}, options.limitMs, [&] { return second.ended; });
  }
  for (DWORD id : imagesBeneath(options.twiceImage, first.id)) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (process == nullptr) continue;
    TerminateProcess(process, 1);
    CloseHandle(process);
    say("note: ended " + utf8(options.twiceImage) + " beneath " + first.name);
  }
  serve(watcher, {&first}, options.limitMs, [] { return false; });
  return !first.hung && !second.hung;
}

}  // namespace

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  auto launches = parse(argc, argv);
  if (!launches) {
    say("usage: bad_launch.exe [--name N] [--in K] [--out K] [--err K] [--answer A]... "
        "[--limit S] [--twice IMAGE] TITLE PROGRAM [--then ...]");
    return 2;
  }
  bool hung = false;
  for (const auto& options : *launches) {
    say("case " + options.name);
    hung = !(options.twiceImage.empty() ? runOnce(options) : runTwice(options)) || hung;
  }
  return hung ? 3 : 0;
}
