#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <exception>

#include "platform/crash_exit.h"

namespace platform {
namespace {

constexpr UINT crashExitCode = 1;

// TerminateProcess rather than exit(): in a process whose state is unknown no atexit handler, no
// stream flush and no DLL notification may run, and nothing more is written.
[[noreturn]] void endAtOnce() {
  TerminateProcess(GetCurrentProcess(), crashExitCode);
  std::_Exit(static_cast<int>(crashExitCode));
}

void onTerminate() { endAtOnce(); }

void onAbortSignal(int) { endAtOnce(); }

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS*) { endAtOnce(); }

}  // namespace

void endCrashesWithExitCodeOne() {
  // An uncaught exception reaches std::terminate before anything is printed.
  std::set_terminate(onTerminate);
  // abort() raises SIGABRT before the runtime would end with exit code 3.
  std::signal(SIGABRT, onAbortSignal);
  // Replaces the runtime's own filter; a fault would otherwise end with the debugger's code.
  SetUnhandledExceptionFilter(onUnhandledException);
}

}  // namespace platform
