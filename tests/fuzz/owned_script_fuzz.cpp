// The command line of a Windows PowerShell process, which decides whether the process runs one
// of the product's scripts and is ended. Whatever is accepted names, once cleaned, a script of
// the product's script folders below ProgramData, with nothing but the accepted options before
// it; this is checked here element by element, without the program's patterns or `relative`.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "base/winpath.h"
#include "fuzz/check.h"
#include "platform/command_line.h"
#include "program/helper_windows.h"

namespace winpath = base::winpath;

namespace {

constexpr std::string_view programData = R"(C:\ProgramData)";

const program::Layout& plannedLayout() {
  static const program::Layout layout = [] {
    program::Layout planned;
    planned.programData = std::string(programData);
    planned.systemDir = R"(C:\Windows\System32)";
    return planned;
  }();
  return layout;
}

std::vector<std::string> elements(std::string_view path) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    result.push_back(base::foldCase(path.substr(start, end - start)));
    start = end + 1;
  }
  return result;
}

bool digitsAndDots(std::string_view version) {
  if (version.empty() || version.front() == '.' || version.back() == '.') return false;
  std::size_t dots = 0;
  for (std::size_t i = 0; i < version.size(); ++i) {
    if (version[i] == '.') {
      if (version[i + 1] == '.') return false;
      ++dots;
    } else if (version[i] < '0' || version[i] > '9') {
      return false;
    }
  }
  return dots >= 1 && dots <= 3;
}

bool hex32(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool productScript(std::string_view script) {
  const std::string cleaned = winpath::clean(script);
  const std::string prefix = std::string(programData) + "\\";
  if (cleaned.size() <= prefix.size()) return false;
  if (!base::equalFold(std::string_view(cleaned).substr(0, prefix.size()), prefix)) return false;
  const auto below = elements(std::string_view(cleaned).substr(prefix.size()));
  for (const std::string& element : below) {
    if (element.empty() || element == "." || element == "..") return false;
  }
  if (below.size() == 4) {
    return below[0] == "velmorant" && below[1] == "updates" && digitsAndDots(below[2]) &&
           below[3] == "apply-update.ps1";
  }
  return below.size() == 3 && below[0] == "velmorant-uninstall" && hex32(below[1]) &&
         below[2] == "uninstall.ps1";
}

bool acceptedOptions(const std::vector<std::string>& arguments, std::size_t end) {
  for (std::size_t i = 1; i < end; ++i) {
    const std::string option = base::toLower(arguments[i]);
    if (option == "-nologo" || option == "-noprofile" || option == "-noninteractive") continue;
    if ((option == "-windowstyle" || option == "-executionpolicy") && i + 1 < end) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto arguments = platform::splitCommandLine(fuzz::asText(data, size));
  if (!arguments) return 0;
  if (!program::ownedScript(*arguments, plannedLayout())) return 0;
  const std::size_t count = arguments->size();
  FUZZ_CHECK(count >= 3);
  FUZZ_CHECK(base::toLower((*arguments)[count - 2]) == "-file");
  FUZZ_CHECK(acceptedOptions(*arguments, count - 2));
  FUZZ_CHECK(productScript(arguments->back()));
  return 0;
}
