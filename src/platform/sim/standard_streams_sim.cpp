#include <algorithm>
#include <mutex>
#include <string>

#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/self.h"
#include "platform/sim/calls.h"

namespace platform {
namespace {

// A pipe whose read end is closed refuses writes with ERROR_NO_DATA.
constexpr std::uint32_t errorNoData = 232;

base::Error writeStream(sim::Stream stream, std::string_view subject, std::string_view bytes) {
  auto caller = sim::enter("WriteFile", subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  sim::Process& process = *caller->process;
  {
    std::lock_guard lock(state.mutex);
    if (process.ended()) return sim::processAbortedError();
    if (process.outputPipe) {
      if (!state.pipes.write(*process.outputPipe, bytes)) return windowsError(errorNoData);
      state.changed.notify_all();
    }
    if (!bytes.empty()) process.info.written.push_back({stream, std::string(bytes), {}});
  }
  return {};
}

}  // namespace

std::string readStandardInput(std::size_t maxBytes) {
  auto caller = sim::enter("ReadFile", "stdin");
  if (!caller) return {};
  sim::MachineState& state = *caller->state;
  std::unique_lock lock(state.mutex);
  sim::Process& process = *caller->process;
  if (process.ended()) return {};
  if (process.inputPipe) {
    // Waits, as a read of a pipe does, until the parent wrote more or closed its end.
    const std::uint64_t id = *process.inputPipe;
    std::string bytes;
    while (bytes.size() < maxBytes) {
      state.changed.wait(lock, [&] {
        const sim::Pipe* pipe = state.pipes.find(id);
        return process.ended() || pipe == nullptr || !pipe->blocks.empty() || pipe->writers == 0;
      });
      if (process.ended()) break;
      auto block = state.pipes.read(id, maxBytes - bytes.size());
      if (!block) break;  // the write end is closed and everything was read
      bytes += *block;
      state.changed.notify_all();
    }
    return bytes;
  }
  const auto count = std::min(maxBytes, process.input.size() - process.inputRead);
  std::string bytes = process.input.substr(process.inputRead, count);
  process.inputRead += count;
  return bytes;
}

bool standardOutputIsConsole() {
  auto caller = sim::enterLocked("GetConsoleMode");
  if (!caller) return false;
  return caller->process->info.console && !caller->process->outputPipe;
}

base::Error writeConsole(std::u16string_view text) {
  auto caller = sim::enterLocked("WriteConsoleW");
  if (!caller) return caller.error();
  sim::Process& process = *caller->process;
  // As on Windows, a console write to a pipe or file fails.
  if (!process.info.console || process.outputPipe) return windowsError(errorInvalidHandle);
  if (!text.empty())
    process.info.written.push_back({sim::Stream::console, {}, std::u16string(text)});
  return {};
}

base::Error writeStandardOutput(std::string_view bytes) {
  return writeStream(sim::Stream::standardOutput, "stdout", bytes);
}

base::Error writeStandardError(std::string_view bytes) {
  return writeStream(sim::Stream::standardError, "stderr", bytes);
}

}  // namespace platform
