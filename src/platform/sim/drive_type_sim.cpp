#include <mutex>
#include <string_view>

#include "platform/processes.h"
#include "platform/sim/calls.h"

namespace platform {

std::uint32_t driveType(std::string_view rootPath) {
  // GetDriveTypeW cannot fail; a fault at it is ignored.
  const auto passed = sim::checkpoint("GetDriveTypeW", rootPath);
  if (passed.aborted) return driveUnknown;
  // Only a drive's root names a volume; any other path, a folder on it included, names no root.
  if (rootPath.size() != 3 || rootPath[1] != ':' || rootPath[2] != '\\') return driveNoRootDir;
  sim::MachineState& state = *passed.caller.state;
  std::lock_guard lock(state.mutex);
  const sim::Volume* volume = state.files.volume(rootPath[0]);
  if (volume == nullptr) return driveNoRootDir;
  return static_cast<std::uint32_t>(volume->type);
}

}  // namespace platform
