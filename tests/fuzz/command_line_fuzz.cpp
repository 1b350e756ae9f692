// Command lines as another process may have been started with, and arguments as the program
// composes them. Splitting what was composed gives the arguments back unchanged; composing what
// a split gave and splitting again gives the same arguments; only a NUL makes splitting fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "fuzz/check.h"

namespace {

// The input as a program name and its arguments, separated by NUL bytes.
std::vector<std::string> pieces(std::string_view bytes) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = bytes.find('\0', start);
    result.emplace_back(bytes.substr(start, end - start));
    if (end == std::string_view::npos) return result;
    start = end + 1;
  }
}

void composedSplitsBack(std::string_view bytes) {
  std::vector<std::string> arguments = pieces(bytes);
  const std::string program = arguments.front();
  arguments.erase(arguments.begin());
  const auto composed = base::composeCommandLine(program, arguments);
  if (program.find('"') != std::string::npos) {
    FUZZ_CHECK(!composed.ok());
    return;
  }
  FUZZ_CHECK(composed.ok());
  const auto split = base::splitCommandLine(*composed);
  FUZZ_CHECK(split.ok());
  FUZZ_CHECK(split->size() == arguments.size() + 1);
  FUZZ_CHECK(split->front() == program);
  for (std::size_t i = 0; i < arguments.size(); ++i) FUZZ_CHECK((*split)[i + 1] == arguments[i]);
}

void splitIsStable(std::string_view commandLine) {
  const auto split = base::splitCommandLine(commandLine);
  if (commandLine.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(!split.ok());
    return;
  }
  FUZZ_CHECK(split.ok());
  FUZZ_CHECK(split->empty() == commandLine.empty());
  if (split->empty()) return;
  for (std::size_t i = 1; i < split->size(); ++i) {
    FUZZ_CHECK(!(*split)[i].empty() || commandLine.find('"') != std::string_view::npos);
  }
  const std::string& program = split->front();
  // An unquoted program name keeps its quotes and cannot be written again.
  if (program.find('"') != std::string::npos) return;
  const std::vector<std::string> arguments(split->begin() + 1, split->end());
  const auto composed = base::composeCommandLine(program, arguments);
  FUZZ_CHECK(composed.ok());
  const auto again = base::splitCommandLine(*composed);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *split);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::asText(data, size);
  composedSplitsBack(bytes);
  splitIsStable(bytes);
  return 0;
}
