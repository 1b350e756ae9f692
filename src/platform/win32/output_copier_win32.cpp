#include "platform/win32/output_copier.h"

#include <vector>

#include "platform/win32/windows_error.h"

namespace platform::win32 {

OutputCopier::OutputCopier(KernelHandle source, base::Writer* destination)
    : source_(std::move(source)), destination_(destination), task_([this] { copy(); }) {}

OutputCopier::~OutputCopier() { cutOff(); }

void OutputCopier::copy() {
  std::vector<char> buffer(64 * 1024);
  while (!stopping_.load()) {
    DWORD got = 0;
    if (!ReadFile(native(source_), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr)) {
      const DWORD code = GetLastError();
      // A broken pipe is the normal end: every write end is closed.
      if (code != ERROR_BROKEN_PIPE && !(code == ERROR_OPERATION_ABORTED && stopping_.load())) {
        readError_ = windowsError(code);
      }
      break;
    }
    if (got == 0 || destination_ == nullptr || writerError_.failed()) continue;
    auto written = destination_->write(std::string_view(buffer.data(), got));
    if (!written) writerError_ = written.error();
  }
  finished_.close();
}

bool OutputCopier::waitFinished(std::chrono::nanoseconds timeout) const {
  return finished_.waitFor(timeout);
}

void OutputCopier::cutOff() {
  if (!task_.joinable()) return;
  stopping_.store(true);
  // A cancel that arrives between two reads finds nothing to cancel, so it is repeated until the
  // task has seen the stop request.
  while (!finished_.waitFor(std::chrono::milliseconds(10))) CancelIoEx(native(source_), nullptr);
  task_.join();
  source_.reset();
}

base::Error OutputCopier::error() const {
  return writerError_.failed() ? writerError_ : readError_;
}

}  // namespace platform::win32
