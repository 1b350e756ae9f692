// Paths as processes, services and registered commands give them. Cleaning is idempotent and
// keeps the volume; a relative path joined to a root never leaves it unless it climbs out
// visibly; `relative` leads back to its target; and `ownsImage` answers the same for every
// spelling of one path and never for a path on another volume.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "base/winpath.h"
#include "fuzz/check.h"
#include "program/layout.h"

namespace winpath = base::winpath;

namespace {

constexpr std::string_view root = R"(C:\Program Files\Velmorant)";

const program::Layout& plannedLayout() {
  static const program::Layout layout = [] {
    program::Layout planned;
    planned.images = {R"(C:\Program Files\Velmorant\Velmorant.exe)",
                      R"(C:\Program Files\Velmorant\Ostrel Dizuza Davev\Ostrel.exe)"};
    return planned;
  }();
  return layout;
}

std::pair<std::string_view, std::string_view> twoPaths(std::string_view bytes) {
  const std::size_t split = bytes.find('\0');
  if (split == std::string_view::npos) return {bytes, bytes};
  return {bytes.substr(0, split), bytes.substr(split + 1)};
}

bool startsWithDotDot(std::string_view cleaned) {
  return cleaned == ".." || cleaned.starts_with("..\\");
}

std::string swappedAsciiCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

void cleaningIsStable(std::string_view path) {
  const std::string once = winpath::clean(path);
  FUZZ_CHECK(winpath::clean(once) == once);
  FUZZ_CHECK(winpath::isAbsolute(once) == winpath::isAbsolute(path));
  FUZZ_CHECK(winpath::volumeName(once).size() == winpath::volumeName(path).size());
  FUZZ_CHECK(once.find('/') == std::string::npos);
}

void joinedStaysBelowTheRoot(std::string_view path) {
  if (winpath::volumeNameLength(path) != 0 || (!path.empty() && winpath::isSeparator(path[0]))) {
    return;
  }
  if (startsWithDotDot(winpath::clean(path))) return;
  const std::string joined = winpath::join({root, path});
  const auto way = winpath::relative(root, joined);
  FUZZ_CHECK(way.has_value());
  FUZZ_CHECK(!startsWithDotDot(*way));
  FUZZ_CHECK(joined.size() >= root.size());
  FUZZ_CHECK(base::equalFold(std::string_view(joined).substr(0, root.size()), root));
  FUZZ_CHECK(joined.size() == root.size() || joined[root.size()] == '\\');
}

void relativeLeadsToTheTarget(std::string_view base, std::string_view target) {
  // A device prefix without its device ("\\?\") takes the first element joined to it as the
  // device: no path leads anywhere from there.
  const std::string_view baseVolume = winpath::volumeName(base);
  if (!baseVolume.empty() && winpath::isSeparator(baseVolume.back())) return;
  const auto way = winpath::relative(base, target);
  if (!way) return;
  const std::string cleanTarget = winpath::clean(target);
  // A share is written with or without its root separator ("\\s\h", "\\s\h\").
  const auto sameShare = [](const std::string& a, const std::string& b) {
    return base::equalFold(a, b) || base::equalFold(a, b + "\\") || base::equalFold(a + "\\", b);
  };
  // "." names the base itself; joined to a share without its share name ("\\s") it would
  // become one named ".".
  if (*way == ".") {
    FUZZ_CHECK(sameShare(winpath::clean(base), cleanTarget));
    return;
  }
  const std::string joined = winpath::join({base, *way});
  FUZZ_CHECK(sameShare(joined, cleanTarget));
}

void parentAndLastElementMakeThePath(std::string_view path) {
  const std::string cleaned = winpath::clean(path);
  // Drive roots ("C:\") have no last element.
  if (!winpath::isDriveAbsolute(cleaned)) return;
  if (cleaned.size() == winpath::volumeNameLength(cleaned) + 1) return;
  const std::string parent = winpath::parent(cleaned);
  const std::string last = winpath::lastElement(cleaned);
  FUZZ_CHECK(cleaned.starts_with(parent));
  FUZZ_CHECK(last.find('\\') == std::string::npos && last != "." && last != "..");
  FUZZ_CHECK(winpath::join({parent, last}) == cleaned);
}

void ownershipIgnoresSpelling(std::string_view path) {
  const program::Layout& layout = plannedLayout();
  const bool owned = layout.ownsImage(path);
  FUZZ_CHECK(layout.ownsImage(winpath::clean(path)) == owned);
  FUZZ_CHECK(layout.ownsImage(swappedAsciiCase(path)) == owned);
  if (owned) FUZZ_CHECK(base::equalFold(winpath::volumeName(path), "C:"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, second] = twoPaths(fuzz::asText(data, size));
  cleaningIsStable(first);
  joinedStaysBelowTheRoot(first);
  relativeLeadsToTheTarget(first, second);
  parentAndLastElementMakeThePath(first);
  ownershipIgnoresSpelling(first);
  return 0;
}
