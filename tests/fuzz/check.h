#pragma once
// What every fuzz target shares: the input as text, and a property check that stops the run with
// the failed condition, so that libFuzzer keeps the input as a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf.h"

namespace fuzz {

[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  std::abort();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Whether every byte belongs to a well-formed UTF-8 character (NUL included).
inline bool wellFormedUtf8(std::string_view text) {
  while (!text.empty()) {
    const base::Utf8Sequence sequence = base::firstUtf8Sequence(text);
    if (sequence.status != base::Utf8Status::complete) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))
