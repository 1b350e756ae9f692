#include <mutex>
#include <thread>

#include "base/unicode.h"
#include "base/utf.h"
#include "platform/errors.h"
#include "platform/self.h"
#include "platform/sim/calls.h"

namespace platform {
namespace {

// "NAME=value": the name ends at the first "=" after its first character (names such as "=C:"
// begin with one); names compare without regard to letter case.
bool namesVariable(std::string_view entry, std::string_view name) {
  const auto equals = entry.find('=', 1);
  return equals != std::string_view::npos && base::equalFold(entry.substr(0, equals), name);
}

// The process's own block: one inherited from the machine becomes its own on the first change.
std::vector<std::string>& ownEnvironment(sim::MachineState& state, sim::Process& process) {
  auto& environment = process.info.environment;
  if (!environment) environment = state.folders.environmentFor(process.info.token.account);
  return *environment;
}

}  // namespace

std::optional<std::string> environmentVariable(std::string_view name) {
  auto caller = sim::enter("GetEnvironmentVariableW", name);
  if (!caller || !base::toUtf16(name)) return std::nullopt;
  std::lock_guard lock(caller->state->mutex);
  if (caller->process->ended()) return std::nullopt;
  for (const auto& entry : ownEnvironment(*caller->state, *caller->process)) {
    if (namesVariable(entry, name)) return entry.substr(entry.find('=', 1) + 1);
  }
  return std::nullopt;
}

base::Error setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
  if (auto wide = base::toUtf16(name); !wide) return wide.error();
  if (value) {
    if (auto wide = base::toUtf16(*value); !wide) return wide.error();
  }
  auto caller = sim::enterLocked("SetEnvironmentVariableW", name);
  if (!caller) return caller.error();
  auto& environment = ownEnvironment(*caller->state, *caller->process);
  std::erase_if(environment, [&](const std::string& entry) { return namesVariable(entry, name); });
  if (value) environment.push_back(std::string(name) + "=" + std::string(*value));
  return {};
}

base::Error startUnjoinedThread(std::function<void()> body) {
  auto caller = sim::enter("CreateThread");
  if (!caller) return caller.error();
  sim::MachineState* state = caller->state;
  sim::Process* process = caller->process;
  std::lock_guard lock(state->mutex);
  if (process->ended() || state->closing) return sim::processAbortedError();
  // The machine joins it when it is taken down, as it does the threads of its programs.
  state->threads.emplace_back([state, process, body = std::move(body)] {
    sim::bindThread(state, process);
    body();
    sim::bindThread(nullptr, nullptr);
  });
  return {};
}

TokenElevationQuery queryTokenElevation() {
  TokenElevationQuery query;
  auto caller = sim::enter("GetTokenInformation");
  if (!caller) {
    query.error = caller.error();
    return query;
  }
  sim::Token token;
  {
    std::lock_guard lock(caller->state->mutex);
    if (caller->process->ended()) {
      query.error = sim::processAbortedError();
      return query;
    }
    token = caller->process->info.token;
  }
  if (token.queryError) {
    query.error = windowsError(*token.queryError);
    return query;
  }
  query.bytesReturned = token.bytesReturned;
  query.value = token.elevated ? 1 : 0;
  return query;
}

base::Result<std::string> ownExecutablePath() {
  auto caller = sim::enterLocked("GetModuleFileNameW");
  if (!caller) return caller.error();
  return caller->process->info.imagePath;
}

base::Result<std::string> currentDirectory() {
  auto caller = sim::enterLocked("GetCurrentDirectoryW");
  if (!caller) return caller.error();
  return caller->process->info.workingDirectory;
}

std::uint32_t currentProcessId() {
  // The id of the calling process is always known; a fault at it is ignored.
  return sim::checkpoint("GetCurrentProcessId").caller.process->id();
}

}  // namespace platform
