#include "platform/sim/system_messages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sim {
namespace {

struct Message {
  std::uint32_t code;
  std::string_view text;
};

// Sorted by code.
constexpr std::array messages{
    Message{0, "The operation completed successfully."},
    Message{1, "Incorrect function."},
    Message{2, "The system cannot find the file specified."},
    Message{3, "The system cannot find the path specified."},
    Message{5, "Access is denied."},
    Message{6, "The handle is invalid."},
    Message{8, "Not enough memory resources are available to process this command."},
    Message{24, "The program issued a command but the command length is incorrect."},
    Message{32, "The process cannot access the file because it is being used by another process."},
    Message{53, "The network path was not found."},
    Message{87, "The parameter is incorrect."},
    Message{109, "The pipe has been ended."},
    Message{112, "There is not enough space on the disk."},
    Message{122, "The data area passed to a system call is too small."},
    Message{123, "The filename, directory name, or volume label syntax is incorrect."},
    Message{124, "The system call level is not correct."},
    Message{127, "The specified procedure could not be found."},
    Message{145, "The directory is not empty."},
    Message{183, "Cannot create a file when that file already exists."},
    Message{206, "The filename or extension is too long."},
    Message{232, "The pipe is being closed."},
    Message{234, "More data is available."},
    Message{259, "No more data is available."},
    Message{267, "The directory name is invalid."},
    Message{288, "Attempt to release mutex not owned by caller."},
    Message{1018,
            "Illegal operation attempted on a registry key that has been marked for deletion."},
    Message{1060, "The specified service does not exist as an installed service."},
    Message{1067, "The process terminated unexpectedly."},
    Message{1072, "The specified service has been marked for deletion."},
    Message{1113,
            "No mapping for the Unicode character exists in the target multi-byte code page."},
    Message{1223, "The operation was canceled by the user."},
    Message{1460, "This operation returned because the timeout period expired."},
};

static_assert(std::is_sorted(messages.begin(), messages.end(),
                             [](const Message& a, const Message& b) { return a.code < b.code; }));

}  // namespace

std::optional<std::string_view> systemMessageText(std::uint32_t code) {
  auto found = std::lower_bound(
      messages.begin(), messages.end(), code,
      [](const Message& message, std::uint32_t wanted) { return message.code < wanted; });
  if (found == messages.end() || found->code != code) return std::nullopt;
  return found->text;
}

}  // namespace sim
