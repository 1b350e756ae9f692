#include "program/console_relay.h"

#include "platform/self.h"

namespace program {

ConsoleRelay::ConsoleRelay() : console_(platform::standardOutputIsConsole()) {}

base::Result<std::size_t> ConsoleRelay::write(std::string_view block) {
  if (!console_) {
    if (auto error = platform::writeStandardOutput(block)) return error;
    return block.size();
  }
  auto text = decoder_.feed(block);
  if (!text.empty()) {
    if (auto error = platform::writeConsole(text)) return error;
  }
  return block.size();
}

base::Error ConsoleRelay::finish() {
  if (!console_) return {};
  auto text = decoder_.finish();
  if (text.empty()) return {};
  return platform::writeConsole(text);
}

}  // namespace program
