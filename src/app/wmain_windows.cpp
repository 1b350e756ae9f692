// The Windows program's entry point: the wide-character arguments become UTF-8 here, once.

#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "platform/crash_exit.h"
#include "platform/dll_search.h"
#include "program/main_windows.h"

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  // Before any DLL is loaded on demand: only System32 may supply one to an elevated copy.
  platform::confineDllSearch();
  // Before anything can fail: a crash of either role must read as a failure to the launcher.
  platform::endCrashesWithExitCodeOne();
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view argument(argv[i]);
    arguments.push_back(base::toUtf8(std::u16string(argument.begin(), argument.end())));
  }
  return program::programMain(arguments);
}
