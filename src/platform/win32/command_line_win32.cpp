#include "platform/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const noexcept { LocalFree(block); }
};

}  // namespace

base::Result<std::vector<std::string>> splitCommandLine(std::string_view commandLine) {
  // Given an empty text, CommandLineToArgvW answers with this program's own path.
  if (commandLine.empty()) return std::vector<std::string>();
  base::Result<std::wstring> wide = win32::toWide(commandLine);
  if (!wide) return wide.error();
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreeDeleter> argv(CommandLineToArgvW(wide->c_str(), &count));
  if (!argv) return win32::lastError();
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(win32::fromWide(argv.get()[i]));
  return arguments;
}

}  // namespace platform
