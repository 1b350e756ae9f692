// The stand-in agent as a Windows program of its own, placed beside the test executables.

#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "support/policy_agent.h"

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(base::toUtf8(std::u16string(arg.begin(), arg.end())));
  }
  return support::policyAgentMain(args);
}
