#include "base/winpath.h"

#include <algorithm>
#include <vector>

#include "base/unicode.h"
#include "base/utf.h"

namespace base::winpath {

namespace {

constexpr char backslash = '\\';

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `path` begins with `prefix` as a whole element: letters compared ignoring ASCII case,
// any separator matching any separator, and a separator (or the end) right after the prefix.
bool hasElementPrefix(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (isSeparator(prefix[i])) {
      if (!isSeparator(path[i])) return false;
    } else if (asciiUpper(prefix[i]) != asciiUpper(path[i])) {
      return false;
    }
  }
  return path.size() == prefix.size() || isSeparator(path[prefix.size()]);
}

// The end of "server\share" that starts at `start`: the second separator from there, or the end.
std::size_t shareEnd(std::string_view path, std::size_t start) {
  int separators = 0;
  for (std::size_t i = start; i < path.size(); ++i) {
    if (isSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

bool holdsDotDotElement(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::size_t unlessDotDot(std::string_view path, std::size_t length) {
  return holdsDotDotElement(path.substr(0, length)) ? 0 : length;
}

// Windows takes one UTF-16 unit before the colon as the drive, so a drive is any character of the
// Basic Multilingual Plane; a character outside it takes two units and makes no drive.
std::size_t driveDesignatorLength(std::string_view path) {
  const Utf8Sequence first = firstUtf8Sequence(path);
  if (first.status != Utf8Status::complete || first.codePoint > 0xFFFF) return 0;
  if (first.length < path.size() && path[first.length] == ':') return first.length + 1;
  return 0;
}

bool startsWithTwoSeparators(std::string_view path) {
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

std::string withBackslashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', backslash);
  return out;
}

// Builds the cleaned path after the volume name.
class CleanBuilder {
 public:
  void append(char c) { out_.push_back(c); }
  void truncate(std::size_t size) { out_.resize(size); }
  std::size_t size() const { return out_.size(); }
  char at(std::size_t i) const { return out_[i]; }
  std::string& text() { return out_; }

 private:
  std::string out_;
};

// Elements of a cleaned path after its volume name and root separator. A "." is none: cleaning
// leaves one only alone or as the escape before a name that would read as a volume (".\c:").
std::vector<std::string_view> elementsOf(std::string_view cleanedRest) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start < cleanedRest.size()) {
    std::size_t end = cleanedRest.find(backslash, start);
    if (end == std::string_view::npos) end = cleanedRest.size();
    const std::string_view element = cleanedRest.substr(start, end - start);
    if (!element.empty() && element != ".") elements.push_back(element);
    start = end + 1;
  }
  return elements;
}

}  // namespace

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t volumeNameLength(std::string_view path) {
  if (path.empty()) return 0;
  if (!isSeparator(path[0])) return driveDesignatorLength(path);
  if (hasElementPrefix(path, R"(\\.)") || hasElementPrefix(path, R"(\\?)") ||
      hasElementPrefix(path, R"(\??)")) {
    if (path.size() == 3) return 3;
    const std::string_view afterPrefix = path.substr(4);
    if (hasElementPrefix(afterPrefix, "UNC")) {
      return unlessDotDot(path, shareEnd(path, std::string_view(R"(\\?\UNC\)").size()));
    }
    // The element after the device prefix ("C:", "Volume{…}") belongs to the volume name, so that
    // cleaning keeps the separator after it.
    std::size_t end = 4;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    return unlessDotDot(path, end);
  }
  if (path.size() >= 2 && isSeparator(path[1])) return unlessDotDot(path, shareEnd(path, 2));
  return 0;
}

std::string_view volumeName(std::string_view path) {
  return path.substr(0, volumeNameLength(path));
}

bool isAbsolute(std::string_view path) {
  const std::size_t length = volumeNameLength(path);
  if (length == 0) return false;
  if (startsWithTwoSeparators(path)) return true;
  return length < path.size() && isSeparator(path[length]);
}

bool isDriveAbsolute(std::string_view path) {
  return !path.empty() && !isSeparator(path[0]) && isAbsolute(path);
}

std::string clean(std::string_view path) {
  const std::size_t volumeLength = volumeNameLength(path);
  std::string volume = withBackslashes(path.substr(0, volumeLength));
  const std::string_view rest = path.substr(volumeLength);
  if (rest.empty()) {
    // "\\server\share" and "\??" are complete as they stand; "C:" alone means the drive's
    // current folder.
    if (volumeLength > 1 && isSeparator(path[0])) return volume;
    return volume + ".";
  }

  const bool rooted = isSeparator(rest[0]);
  CleanBuilder out;
  // ".." may not remove what lies before this: the root separator or leading ".." elements.
  std::size_t floor = 0;
  std::size_t r = 0;
  if (rooted) {
    out.append(backslash);
    floor = 1;
    r = 1;
  }
  const std::size_t n = rest.size();
  while (r < n) {
    const bool endsAt1 = r + 1 == n || isSeparator(rest[r + 1]);
    const bool endsAt2 = r + 2 == n || (r + 2 < n && isSeparator(rest[r + 2]));
    if (isSeparator(rest[r])) {
      ++r;
    } else if (rest[r] == '.' && endsAt1) {
      ++r;
    } else if (rest[r] == '.' && r + 1 < n && rest[r + 1] == '.' && endsAt2) {
      r += 2;
      if (out.size() > floor) {
        std::size_t w = out.size() - 1;
        while (w > floor && !isSeparator(out.at(w))) --w;
        out.truncate(w);
      } else if (!rooted) {
        if (out.size() > 0) out.append(backslash);
        out.append('.');
        out.append('.');
        floor = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && out.size() != 0)) out.append(backslash);
      for (; r < n && !isSeparator(rest[r]); ++r) out.append(rest[r]);
    }
  }
  if (out.size() == 0) out.append('.');

  std::string& cleaned = out.text();
  if (volumeLength == 0 && volumeNameLength(cleaned) != 0) {
    // Removing elements must not turn a relative path into a drive path ("a\..\c:" is not "c:")
    // or into an NT device path ("\a\..\??\c:\x" is not "\??\c:\x"), nor a path whose would-be
    // share held a ".." into a device ("\??\UNC\x\.." is not "\??\UNC"). Nothing else needs
    // the escape, so that "a\..\bc:d" cleans to "bc:d" as its direct spelling does.
    cleaned.insert(0, cleaned[0] == backslash ? "\\." : ".\\");
  }
  return volume + cleaned;
}

std::string join(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    if (joined.empty()) {
      joined = element;
      continue;
    }
    const char last = joined.back();
    if (isSeparator(last)) {
      // A separator already ends the path; more would turn "\" + "\server" into a UNC path.
      while (!element.empty() && isSeparator(element.front())) element.remove_prefix(1);
      if (joined.size() == 1 && hasElementPrefix(element, "??")) joined += ".\\";
    } else if (last == ':' && !isSeparator(joined[0]) &&
               volumeNameLength(joined) == joined.size()) {
      // "C:" + "x" stays relative to the drive's current folder, as written; any other element
      // ending in a colon ("a\b:") is a name like any other.
    } else {
      joined += backslash;
    }
    joined += element;
  }
  if (joined.empty()) return joined;
  return clean(joined);
}

std::string parent(std::string_view path) {
  const std::string_view volume = volumeName(path);
  std::size_t end = path.size();
  while (end > volume.size() && !isSeparator(path[end - 1])) --end;
  std::string dir = clean(path.substr(volume.size(), end - volume.size()));
  if (dir == "." && startsWithTwoSeparators(volume)) return withBackslashes(volume);
  return withBackslashes(volume) + dir;
}

std::string lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  path.remove_prefix(volumeNameLength(path));
  std::size_t start = path.size();
  while (start > 0 && !isSeparator(path[start - 1])) --start;
  path.remove_prefix(start);
  if (path.empty()) return std::string(1, backslash);
  return std::string(path);
}

std::optional<std::string> relative(std::string_view basePath, std::string_view targetPath) {
  const std::string base = clean(basePath);
  const std::string target = clean(targetPath);
  if (equalFold(base, target)) return std::string(".");

  const std::string_view baseVolume = std::string_view(base).substr(0, volumeNameLength(base));
  const std::string_view targetVolume =
      std::string_view(target).substr(0, volumeNameLength(target));
  if (!equalFold(baseVolume, targetVolume)) return std::nullopt;

  const std::string_view baseRest = std::string_view(base).substr(baseVolume.size());
  const std::string_view targetRest = std::string_view(target).substr(targetVolume.size());
  // A share or device ("\\server\share") is its own root, written with or without a separator.
  const bool shareRoot = startsWithTwoSeparators(baseVolume);
  const bool baseRooted = shareRoot || (!baseRest.empty() && baseRest[0] == backslash);
  const bool targetRooted = shareRoot || (!targetRest.empty() && targetRest[0] == backslash);
  if (baseRooted != targetRooted) return std::nullopt;

  const std::vector<std::string_view> from = elementsOf(baseRest);
  const std::vector<std::string_view> to = elementsOf(targetRest);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && equalFold(from[common], to[common])) {
    ++common;
  }
  // Going up from a leading ".." would need to know the folder it stands for.
  if (common < from.size() && from[common] == "..") return std::nullopt;

  std::string result;
  for (std::size_t i = common; i < from.size(); ++i) {
    if (!result.empty()) result += backslash;
    result += "..";
  }
  for (std::size_t i = common; i < to.size(); ++i) {
    if (!result.empty()) result += backslash;
    result += to[i];
  }
  if (result.empty()) return std::string(".");
  // A name that would read as a drive keeps the escape that cleaning gave it (".\c:").
  if (volumeNameLength(result) != 0) result.insert(0, ".\\");
  return result;
}

}  // namespace base::winpath
