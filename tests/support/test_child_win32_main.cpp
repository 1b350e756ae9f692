// The test child as a Windows program of its own, placed beside the test executables. It ends
// abnormal runs the way the program does; a trailing "crash KIND" (abort, terminate, throw or
// fault) makes it end that way after the commands before it.

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "platform/crash_exit.h"
#include "support/test_child.h"

namespace {

constexpr int usageExitCode = 99;

int crash(const std::string& kind) {
  if (kind == "abort") std::abort();
  if (kind == "terminate") std::terminate();
  if (kind == "throw") throw std::runtime_error("test_child: absichtlich nicht gefangen");
  if (kind == "fault") {
    volatile std::uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
  }
  return usageExitCode;
}

}  // namespace

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  platform::endCrashesWithExitCodeOne();
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(base::toUtf8(std::u16string(arg.begin(), arg.end())));
  }
  if (args.size() >= 2 && args[args.size() - 2] == "crash") {
    const std::string kind = args.back();
    args.resize(args.size() - 2);
    if (const int exitCode = support::testChildMain(args); exitCode != 0) return exitCode;
    return crash(kind);
  }
  return support::testChildMain(args);
}
