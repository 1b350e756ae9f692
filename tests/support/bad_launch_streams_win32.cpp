#include "support/bad_launch_streams_win32.h"

#include <atomic>
#include <thread>

namespace bad_launch {
namespace {

// A writer that keeps writing into the pipe until a write no longer returns: then the pipe is
// full, and that write stays pending for as long as this program runs.
struct Filler {
  HANDLE pipe = nullptr;
  std::atomic<unsigned long long> written{0};

  static DWORD WINAPI run(void* self) {
    auto* filler = static_cast<Filler*>(self);
    static const char block[4096] = {'x'};
    for (;;) {
      DWORD done = 0;
      if (!WriteFile(filler->pipe, block, sizeof block, &done, nullptr)) return 1;
      filler->written += done;
    }
  }
};

}  // namespace

struct Streams::Kept {
  std::vector<HANDLE> handles;
  std::vector<std::unique_ptr<Filler>> fillers;
};

Streams::Streams() : kept_(std::make_unique<Kept>()) {}

Streams::~Streams() {
  // A filler still blocked in its write holds its pipe end; the process's end releases both.
  if (kept_->fillers.empty()) {
    for (HANDLE handle : kept_->handles) CloseHandle(handle);
  }
}

bool Streams::add(const std::wstring& kind, DWORD which, HANDLE& handle) {
  if (kind == L"inherit") {
    handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    handle = copy;
    inherited_.push_back(copy);
    kept_->handles.push_back(copy);
    return true;
  }
  if (kind == L"null") {
    handle = nullptr;
    return true;
  }
  if (kind == L"invalid") {
    handle = INVALID_HANDLE_VALUE;
    return true;
  }
  if (kind == L"closed") {
    // A value that was a handle here once: what a parent passes on after closing its own.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return false;
    CloseHandle(event);
    handle = event;
    return true;
  }
  if (kind != L"full" && kind != L"broken") return false;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inheritable, 4096)) return false;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  handle = write;
  inherited_.push_back(write);
  kept_->handles.push_back(write);
  if (kind == L"broken") {
    CloseHandle(read);
    notes_.push_back("broken: read end closed");
    return true;
  }
  kept_->handles.push_back(read);
  auto filler = std::make_unique<Filler>();
  filler->pipe = write;
  HANDLE thread = CreateThread(nullptr, 0, &Filler::run, filler.get(), 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  unsigned long long seen = 0;
  for (int quiet = 0; quiet < 5;) {
    Sleep(100);
    const unsigned long long now = filler->written;
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  notes_.push_back("full: " + std::to_string(seen) + " bytes written, nobody reads");
  kept_->fillers.push_back(std::move(filler));
  return true;
}

}  // namespace bad_launch
