#include "platform/win32/child_input.h"

#include <algorithm>

#include "platform/win32/windows_error.h"

namespace platform::win32 {

ChildInput::ChildInput(KernelHandle destination, std::string bytes)
    : destination_(std::move(destination)), bytes_(std::move(bytes)), task_([this] { feed(); }) {}

ChildInput::~ChildInput() { cutOff(); }

void ChildInput::feed() {
  std::string_view rest = bytes_;
  while (!rest.empty() && !stopping_.load()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 64 * 1024));
    DWORD written = 0;
    if (!WriteFile(native(destination_), rest.data(), chunk, &written, nullptr)) {
      const DWORD code = GetLastError();
      // A child that ended or closed its input without reading everything is no failure.
      if (code != ERROR_NO_DATA && code != ERROR_BROKEN_PIPE &&
          !(code == ERROR_OPERATION_ABORTED && stopping_.load())) {
        error_ = windowsError(code);
      }
      break;
    }
    rest.remove_prefix(written);
  }
  {
    std::lock_guard lock(closing_);
    destination_.reset();
  }
  finished_.close();
}

bool ChildInput::waitFinished(std::chrono::nanoseconds timeout) const {
  return finished_.waitFor(timeout);
}

void ChildInput::cutOff() {
  if (!task_.joinable()) return;
  stopping_.store(true);
  // A cancel that arrives between two writes finds nothing to cancel, so it is repeated until the
  // task has seen the stop request. The task closes the handle only after its last write.
  while (!finished_.waitFor(std::chrono::milliseconds(10))) {
    std::lock_guard lock(closing_);
    if (destination_) CancelIoEx(native(destination_), nullptr);
  }
  task_.join();
}

}  // namespace platform::win32
