#pragma once
// Windows path rules, applied to the text alone: no file system is asked. Both "\" and "/"
// separate elements; results are written with "\". Comparisons ignore letter case by Unicode
// simple case folding, as Windows does for names.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace base::winpath {

bool isSeparator(char c);

// Length in bytes of the volume name that begins `path`: a drive designator (one character and a
// colon, "C:"), a UNC share ("\\server\share"), or a device path ("\\?\C:", "\\.\C:", "\??\C:",
// "\\?\UNC\server\share"). A would-be volume name holding a ".." element is no volume name, so
// that cleaning can never walk from one share or device into another.
std::size_t volumeNameLength(std::string_view path);
// The volume name that begins `path`, as written there (separators unchanged).
std::string_view volumeName(std::string_view path);

// A volume name followed by a root separator ("C:\x"), or a UNC or device path. "C:x" is relative
// to the drive's current folder and "\x" to the current drive: neither is absolute.
bool isAbsolute(std::string_view path);
// An absolute path on a drive designator ("C:\x"): not a UNC or device path, not relative.
bool isDriveAbsolute(std::string_view path);

// The shortest path that names the same file by lexical rules alone: repeated separators
// collapse, "." elements go, ".." removes the element before it (never climbing above a root;
// leading ".." of a relative path stay), a trailing separator goes except after a root. An empty
// result is ".". A relative path never turns into an absolute or drive-relative one.
std::string clean(std::string_view path);

// The non-empty elements joined with separators, then cleaned. Joining never makes a UNC path out
// of elements that were not one, and "C:" joined with "x" stays drive-relative ("C:x").
std::string join(std::initializer_list<std::string_view> elements);

// All but the last element, cleaned ("C:\a\b" gives "C:\a"; "C:\a" gives "C:\").
std::string parent(std::string_view path);
// The last element after trailing separators are dropped ("C:\a\b\" gives "b"); "\" for a path of
// only a volume and separators; "." for an empty path.
std::string lastElement(std::string_view path);

// The path that leads from `basePath` to `targetPath`, both cleaned first, so that joining it to
// `basePath` names `targetPath`. Volume names and elements are compared ignoring letter case; the
// result keeps the target's spelling. Nothing when the volumes differ, when one path is rooted and
// the other not, or when the way up would have to pass a leading ".." of `basePath`.
std::optional<std::string> relative(std::string_view basePath, std::string_view targetPath);

}  // namespace base::winpath
