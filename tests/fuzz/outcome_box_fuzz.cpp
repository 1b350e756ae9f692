// Whatever the worker wrote reaches the user in a box. The excerpt is well-formed UTF-8 of at
// most its limit in characters and grows by appending only; every box the outcome asks for is
// shown, with text that Windows takes whole: well-formed, no NUL, as many characters as the
// outcome's text holds (a byte that is no UTF-8 counts as one).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/utf.h"
#include "fuzz/check.h"
#include "platform/constants.h"
#include "platform/sim/machine.h"
#include "program/message_windows.h"
#include "program/outcome_windows.h"

namespace {

void excerptHolds(const std::string& output, std::size_t limit) {
  const std::string excerpt = program::outputExcerpt(output, limit);
  FUZZ_CHECK(fuzz::wellFormedUtf8(excerpt));
  FUZZ_CHECK(base::decodeUtf8Lossy(excerpt).size() <= limit);
  const std::string longer = program::outputExcerpt(output, limit + 1);
  FUZZ_CHECK(longer.starts_with(excerpt));
}

void boxIsShown(const std::string& text, std::uint32_t flags) {
  sim::Machine machine;
  sim::CurrentMachine current(machine);
  machine.answerBoxes({platform::idOk});
  FUZZ_CHECK(program::message(text, flags) == platform::idOk);
  const auto boxes = machine.boxes();
  FUZZ_CHECK(boxes.size() == 1);
  const std::string& shown = boxes.front().text;
  FUZZ_CHECK(base::toUtf16(shown).ok());
  FUZZ_CHECK(base::decodeUtf8Lossy(shown).size() == base::decodeUtf8Lossy(text).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the run's end: bit 7 the time limit, the rest the worker's exit code
  // (6 and above stand for crash codes).
  const bool cancelled = (data[0] & 0x80) != 0;
  const std::uint32_t code = data[0] & 0x7F;
  const std::size_t limit = data[1];
  const std::string output(fuzz::asText(data + 2, size - 2));

  excerptHolds(output, limit);
  const base::Result<std::uint32_t> worker =
      code == 0x7F ? base::Result<std::uint32_t>(base::Error::windows(2, "not found"))
                   : base::Result<std::uint32_t>(code < 6 ? code : 0xC0000005u);
  const program::Outcome outcome = program::decideOutcome(cancelled, worker, output);
  if (outcome.boxText) boxIsShown(*outcome.boxText, outcome.boxFlags);
  return 0;
}
