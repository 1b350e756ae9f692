// The body of the management server's answer, as any server (or anyone in its place) may send it.
// The verdict must be the one worked out here from the events of a second, document-building
// reading of the first 4096 bytes: the first value is an object that is complete within them, no
// member named OK in any letter case holds anything but a boolean or null, and the last boolean
// one is true. Bytes beyond the first 4096 never change the verdict.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "fuzz/check.h"
#include "program/receipt_windows.h"

namespace {

using Json = nlohmann::json;

struct Members {
  bool startsWithObject = false;
  bool closed = false;
  bool wrongType = false;
  std::optional<bool> ok;
};

Members membersOf(std::string_view first) {
  Members seen;
  bool firstEvent = true;
  bool pendingOk = false;
  // Every event is kept until the parser gives up, so the first value counts even when it is
  // followed by bytes that make the whole text invalid.
  const Json::parser_callback_t record = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    if (firstEvent) seen.startsWithObject = event == Event::object_start;
    firstEvent = false;
    if (seen.closed || !seen.startsWithObject) return true;
    if (depth == 0 && event == Event::object_end) seen.closed = true;
    if (depth != 1) return true;
    if (event == Event::key) {
      pendingOk = base::equalFold(parsed.get<std::string>(), "OK");
    } else if (pendingOk) {
      pendingOk = false;
      if (event == Event::value && parsed.is_boolean()) {
        seen.ok = parsed.get<bool>();
      } else if (!(event == Event::value && parsed.is_null())) {
        seen.wrongType = true;
      }
    }
    return true;
  };
  (void)Json::parse(first.begin(), first.end(), record, /*allow_exceptions=*/false);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::asText(data, size);
  std::string padded;
  // A first byte 0x01 puts the rest behind blanks, so that it ends near the 4096th byte.
  if (input.size() >= 2 && input[0] == '\x01') {
    const std::size_t shift = static_cast<unsigned char>(input[1]);
    input.remove_prefix(2);
    padded.assign(program::receiptAnswerLimit - std::min(shift, program::receiptAnswerLimit), ' ');
    padded += input;
    input = padded;
  }
  const std::string_view body = input;
  const Members members = membersOf(body.substr(0, program::receiptAnswerLimit));
  const bool expected = members.startsWithObject && members.closed && !members.wrongType &&
                        members.ok.value_or(false);
  const bool confirmed = program::receiptConfirmed(body);
  FUZZ_CHECK(confirmed == expected);
  if (body.size() >= program::receiptAnswerLimit) {
    std::string longer(body);
    longer += "}{\"OK\":true}";
    FUZZ_CHECK(program::receiptConfirmed(longer) == confirmed);
  }
  return 0;
}
