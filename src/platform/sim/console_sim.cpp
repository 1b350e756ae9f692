#include <mutex>

#include "platform/console.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {

base::Result<ConsoleInterruptsIgnored> ConsoleInterruptsIgnored::start() {
  auto caller = sim::enterLocked("SetConsoleCtrlHandler");
  if (!caller) return caller.error();
  ++caller->process->interruptHandlers;
  ConsoleInterruptsIgnored ignored;
  ignored.active_ = true;
  return ignored;
}

ConsoleInterruptsIgnored::~ConsoleInterruptsIgnored() {
  if (!active_) return;
  // Removing a registered handler does not fail; the check only takes the moments due there.
  const auto passed = sim::checkpoint("SetConsoleCtrlHandler");
  std::lock_guard lock(passed.caller.state->mutex);
  auto& handlers = passed.caller.process->interruptHandlers;
  if (handlers > 0) --handlers;
}

base::Error sendConsoleControlEvent(std::uint32_t event) {
  auto caller = sim::enterLocked("GenerateConsoleCtrlEvent");
  if (!caller) return caller.error();
  sim::Process& process = *caller->process;
  if (event != ctrlCEvent && event != ctrlBreakEvent) return windowsError(errorInvalidParameter);
  if (process.info.consoleId == 0) return windowsError(errorInvalidHandle);
  sim::deliverConsoleEventLocked(*caller->state, process.info.consoleId, event);
  return {};
}

base::Result<ConsoleCodePages> consoleCodePages() {
  auto caller = sim::enterLocked("GetConsoleCP");
  if (!caller) return caller.error();
  const sim::ConsoleInfo* console = caller->state->consoles.find(caller->process->info.consoleId);
  if (console == nullptr || console->closed) return windowsError(errorInvalidHandle);
  return ConsoleCodePages{console->inputCodePage, console->outputCodePage};
}

base::Error setConsoleCodePages(ConsoleCodePages pages) {
  auto caller = sim::enterLocked("SetConsoleCP");
  if (!caller) return caller.error();
  sim::ConsoleInfo* console = caller->state->consoles.find(caller->process->info.consoleId);
  if (console == nullptr || console->closed) return windowsError(errorInvalidHandle);
  console->inputCodePage = pages.input;
  console->outputCodePage = pages.output;
  return {};
}

}  // namespace platform
