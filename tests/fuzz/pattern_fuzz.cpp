// Names and relative paths from folders and the registry, matched against the program's name
// rules. Rules that are plain enough to write out by hand must agree with a hand-written check;
// rules that ignore letter case answer the same for every case spelling. (Texts as long as the
// longest path are the conformance suite's: they take milliseconds each.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/pattern.h"
#include "base/unicode.h"
#include "fuzz/check.h"

namespace {

bool allOf(std::string_view text, bool (*accepted)(char)) {
  for (const char c : text) {
    if (!accepted(c)) return false;
  }
  return true;
}

bool lowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool digitOrDash(char c) { return (c >= '0' && c <= '9') || c == '-'; }

bool profileSid(std::string_view text) {
  for (const std::string_view prefix : {"S-1-5-21-", "S-1-12-1-"}) {
    if (text.starts_with(prefix) && text.size() > prefix.size() &&
        allOf(text.substr(prefix.size()), digitOrDash)) {
      return true;
    }
  }
  return false;
}

bool pendingName(std::string_view text) {
  constexpr std::string_view prefix = "Velmorant-Entfernung-";
  constexpr std::string_view suffix = ".pending";
  return text.size() == prefix.size() + 32 + suffix.size() && text.starts_with(prefix) &&
         text.ends_with(suffix) && allOf(text.substr(prefix.size(), 32), lowerHexDigit);
}

bool hex64(std::string_view text) { return text.size() == 64 && allOf(text, lowerHexDigit); }

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

void matchAll(const base::Patterns& rules, std::string_view text) {
  FUZZ_CHECK(rules.profileSidPattern.matchesWhole(text) == profileSid(text));
  FUZZ_CHECK(rules.pendingPattern.matchesWhole(text) == pendingName(text));
  FUZZ_CHECK(rules.hex64Pattern.matchesWhole(text) == hex64(text));

  const std::string folded = base::foldCase(text);
  const std::string upper = upperAscii(text);
  for (const base::Pattern* rule :
       {&rules.updateScriptPattern, &rules.uninstallScriptPattern, &rules.enrollmentPattern,
        &rules.sharedPattern, &rules.supportLogPattern}) {
    const bool matches = rule->matchesWhole(text);
    FUZZ_CHECK(rule->matchesWhole(folded) == matches);
    FUZZ_CHECK(rule->matchesWhole(upper) == matches);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const base::Patterns& rules = base::patterns();
  FUZZ_CHECK(!base::patternsError().failed());
  matchAll(rules, fuzz::asText(data, size));
  return 0;
}
