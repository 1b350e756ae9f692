// The turn of a kernel image path into the Win32 form, shared by both backends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "platform/processes.h"

namespace platform {
namespace {

// The rest of `path` after `device` and its separator, if the path lies on that device.
std::optional<std::string_view> below(std::string_view path, std::string_view device) {
  if (device.empty() || path.size() <= device.size() + 1 || path[device.size()] != '\\') {
    return std::nullopt;
  }
  if (!base::equalFold(path.substr(0, device.size()), device)) return std::nullopt;
  return path.substr(device.size() + 1);
}

}  // namespace

std::optional<std::string> win32ImagePath(std::string_view devicePath,
                                          const std::vector<DriveDevice>& drives) {
  for (const auto& drive : drives) {
    if (auto rest = below(devicePath, drive.device)) return drive.drive + "\\" + std::string(*rest);
  }
  // A program started from a share: the redirector's device stands for the UNC root.
  if (auto rest = below(devicePath, "\\Device\\Mup")) return "\\\\" + std::string(*rest);
  return std::nullopt;
}

}  // namespace platform
