#include <windows.h>

#include "platform/console.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

// Takes Ctrl+C and Ctrl+Break; every other event goes on to the default handler, which ends the
// process (for a closed window the system ends it anyway).
BOOL WINAPI ignoreInterrupts(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

base::Result<ConsoleInterruptsIgnored> ConsoleInterruptsIgnored::start() {
  if (!SetConsoleCtrlHandler(ignoreInterrupts, TRUE)) return win32::lastError();
  ConsoleInterruptsIgnored ignored;
  ignored.active_ = true;
  return ignored;
}

ConsoleInterruptsIgnored::~ConsoleInterruptsIgnored() {
  if (active_) SetConsoleCtrlHandler(ignoreInterrupts, FALSE);
}

base::Error sendConsoleControlEvent(std::uint32_t event) {
  if (!GenerateConsoleCtrlEvent(event, 0)) return win32::lastError();
  return {};
}

base::Result<ConsoleCodePages> consoleCodePages() {
  ConsoleCodePages pages{GetConsoleCP(), GetConsoleOutputCP()};
  // Both answer 0, without a last error, when there is no console.
  if (pages.input == 0 || pages.output == 0) return windowsError(errorInvalidHandle);
  return pages;
}

base::Error setConsoleCodePages(ConsoleCodePages pages) {
  if (!SetConsoleCP(pages.input)) return win32::lastError();
  if (!SetConsoleOutputCP(pages.output)) return win32::lastError();
  return {};
}

}  // namespace platform
