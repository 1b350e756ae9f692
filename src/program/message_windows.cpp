#include "program/message_windows.h"

#include "platform/constants.h"
#include "platform/self.h"

namespace program {

std::int32_t message(std::string_view text, std::uint32_t flags) {
  return platform::messageBox(text, messageTitle, flags | platform::mbSetForeground);
}

bool elevated() {
  auto query = platform::queryTokenElevation();
  return !query.error && query.bytesReturned == 4 && query.value != 0;
}

}  // namespace program
