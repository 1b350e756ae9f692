#pragma once
// Recognising the genuine quick-support program by its bytes, wherever and under whatever name it
// was started: the published file, optionally with one configuration block appended inside its
// certificate table.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace program {

// The published file that proves a file genuine: its exact length without a configuration block
// and its SHA-256 digest as 64 lowercase hexadecimal characters.
struct QuickSupportIdentity {
  std::uint64_t baseSize = 0;
  std::string digest;
};

// How far a configuration block may enlarge the published file.
inline constexpr std::uint64_t quickSupportBlockLimit = 16384;

// The pair fixed when the program was built.
const QuickSupportIdentity& publishedQuickSupport();

// Whether `data` is the published file, with or without one valid configuration block.
bool quickSupportBytes(std::string_view data,
                       const QuickSupportIdentity& identity = publishedQuickSupport());

// Whether the file at the full path `path` on a fixed or removable drive is the genuine program.
// Files of the wrong size, on other drives or behind links are refused before any is opened.
// Every failure means false.
bool signedQuickSupport(std::string_view path,
                        const QuickSupportIdentity& identity = publishedQuickSupport());

// signedQuickSupport for one pass over the running processes, where thousands of processes share
// a few dozen images: an image path refused once is not examined again within the pass. Only
// refusals are kept, so a kept answer can leave a process running but never end one.
class QuickSupportScreen {
 public:
  explicit QuickSupportScreen(const QuickSupportIdentity& identity) : identity_(identity) {}
  bool genuine(std::string_view path);

 private:
  const QuickSupportIdentity& identity_;
  // Cleaned and case-folded.
  std::set<std::string, std::less<>> refused_;
};

}  // namespace program
