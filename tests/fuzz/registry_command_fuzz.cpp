// The data of a registered command value, as any program may have stored it. The program it starts
// is worked out here on the stored UTF-16 units by the rule for a program name (to the closing
// quote when it begins with one, else to the first blank or tab), so that no conversion can move
// a split point; and a program written back as a command, stored and read again, is that program.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_line.h"
#include "base/utf.h"
#include "fuzz/check.h"
#include "program/registry_windows.h"

namespace {

std::u16string unitsOf(std::string_view data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                          (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  return units;
}

std::string stored(std::u16string_view units, std::size_t terminators) {
  std::string data;
  for (const char16_t unit : units) {
    data += static_cast<char>(unit & 0xFF);
    data += static_cast<char>(unit >> 8);
  }
  data.append(2 * terminators, '\0');
  return data;
}

// What a reader stopping at the first NUL would be shown as the program, or nothing.
std::optional<std::u16string> expectedProgram(std::u16string units) {
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  if (units.empty() || units.find(u'\0') != std::u16string::npos) return std::nullopt;
  if (units.front() == u'"') {
    const std::size_t close = units.find(u'"', 1);
    return units.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  }
  return units.substr(0, units.find_first_of(u" \t"));
}

void programFollowsTheRule(std::string_view data) {
  const program::RegisteredCommand command = program::registeredCommand(data);
  FUZZ_CHECK(fuzz::wellFormedUtf8(command.text));
  const auto program = program::registeredProgram(command);
  const auto expected = expectedProgram(unitsOf(data));
  FUZZ_CHECK(program.has_value() == expected.has_value());
  if (!program) return;
  FUZZ_CHECK(*program == base::toUtf8(*expected));
  // The program is what the text starts with, inside its quotes or up to a blank.
  const std::string_view text = command.text;
  if (text.starts_with('"')) {
    FUZZ_CHECK(text.substr(1).starts_with(*program));
    FUZZ_CHECK(program->find('"') == std::string::npos);
  } else {
    FUZZ_CHECK(text.starts_with(*program));
    FUZZ_CHECK(program->find_first_of(" \t") == std::string::npos);
  }
}

void programWrittenBackReadsTheSame(std::string_view data) {
  const auto program = program::registeredProgram(program::registeredCommand(data));
  if (!program) return;
  // An unquoted program name may hold quotes; it has no spelling of its own.
  if (program->find('"') != std::string::npos) return;
  const auto split = base::splitCommandLine(program::registeredCommand(data).text);
  FUZZ_CHECK(split.ok() && !split->empty());
  const std::vector<std::string> arguments(split->begin() + 1, split->end());
  const auto composed = base::composeCommandLine(*program, arguments);
  FUZZ_CHECK(composed.ok());
  const auto wide = base::toUtf16(*composed);
  FUZZ_CHECK(wide.ok());
  const std::size_t terminators = data.size() % 3;
  const auto again =
      program::registeredProgram(program::registeredCommand(stored(*wide, terminators)));
  FUZZ_CHECK(again.has_value() && *again == *program);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::asText(data, size);
  if (bytes.empty()) return 0;
  // The first byte chooses: the rest as stored bytes, or as text that was stored as UTF-16LE.
  const bool asText = (bytes.front() & 1) != 0;
  bytes.remove_prefix(1);
  std::string value(bytes);
  if (asText) {
    std::u16string units;
    for (const char32_t c : base::decodeUtf8Lossy(bytes)) {
      if (c < 0x10000) {
        units.push_back(static_cast<char16_t>(c));
      } else {
        units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      }
    }
    value = stored(units, 1);
  }
  programFollowsTheRule(value);
  programWrittenBackReadsTheSame(value);
  return 0;
}
