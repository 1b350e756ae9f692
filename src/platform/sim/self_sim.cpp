#include <mutex>

#include "platform/errors.h"
#include "platform/self.h"
#include "platform/sim/calls.h"

namespace platform {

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
  auto caller = sim::enter("GetModuleFileNameW");
  if (!caller) return caller.error();
  std::lock_guard lock(caller->state->mutex);
  return caller->process->info.imagePath;
}

base::Result<std::string> currentDirectory() {
  auto caller = sim::enter("GetCurrentDirectoryW");
  if (!caller) return caller.error();
  std::lock_guard lock(caller->state->mutex);
  return caller->process->info.workingDirectory;
}

std::uint32_t currentProcessId() {
  // The id of the calling process is always known; a fault at it is ignored.
  return sim::checkpoint("GetCurrentProcessId").caller.process->id();
}

}  // namespace platform
