// The registry's part of the machine's snapshot: one line per key and per value, the value's
// type by name and its data as text where it is text.

#include "platform/sim/registry_state.h"

#include <cstdio>

#include "base/utf.h"
#include "platform/registry.h"
#include "platform/sim/file_system.h"

namespace sim {
namespace {

// Comma-separated two-digit hex, so the bytes 01 ff become "hex:01,ff" and empty data leaves just
// "hex:". Four chars of buffer hold a comma, two digits and the NUL; the cast to unsigned char
// keeps bytes above 0x7f from being sign-extended into longer numbers.
std::string hexBytes(const std::string& data) {
  std::string text = "hex:";
  char buffer[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%02x", i == 0 ? "" : ",",
                  static_cast<unsigned>(static_cast<unsigned char>(data[i])));
    text += buffer;
  }
  return text;
}

// Walks from the last byte down, so the last one ends up most significant: 02 01 00 00 gives
// 0x102. The result holds eight bytes; the callers check for exactly 4 or 8 first.
std::uint64_t littleEndian(const std::string& data) {
  std::uint64_t value = 0;
  for (std::size_t i = data.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  }
  return value;
}

// Builds each unit from its low byte and then its high byte, whatever the host's byte order. An
// odd last byte would be dropped, which is why callers test for an even size beforehand.
std::u16string utf16Units(const std::string& data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                          (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  return units;
}

// Strings whose data is whole text with one terminating NUL read as text; anything else as bytes.
std::optional<std::vector<std::string>> texts(const std::string& data, bool multiple) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string units = utf16Units(data);
  if (units.empty() || units.back() != u'\0') return std::nullopt;
  units.pop_back();
  if (multiple) {
    // A multi-string needs a second NUL to close its list. With both removed, a NUL b NUL NUL is
    // left as a NUL b and splits into two strings; a lone pair of NULs yields one empty string.
    if (units.empty() || units.back() != u'\0') return std::nullopt;
    units.pop_back();
  }
  std::vector<std::string> result;
  std::size_t start = 0;
  for (;;) {
    const auto end = units.find(u'\0', start);
    // A NUL inside a single string sends the whole value to the hex form, so the data behind it
    // still shows.
    if (end != std::u16string::npos && !multiple) return std::nullopt;
    // For the last string `end` is npos, and the oversized count is cut by substr to what remains.
    result.push_back(base::toUtf8(units.substr(start, end - start)));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + "\"";
}

const char* typeName(std::uint32_t type) {
  switch (type) {
    case platform::regNone:
      return "REG_NONE";
    case platform::regSz:
      return "REG_SZ";
    case platform::regExpandSz:
      return "REG_EXPAND_SZ";
    case platform::regBinary:
      return "REG_BINARY";
    case platform::regDword:
      return "REG_DWORD";
    case platform::regLink:
      return "REG_LINK";
    case platform::regMultiSz:
      return "REG_MULTI_SZ";
    case platform::regQword:
      return "REG_QWORD";
    default:
      return nullptr;
  }
}

}  // namespace

// Data that doesn't fit its type, such as a three-byte REG_DWORD, falls through every case to the
// hex form at the end, so its real bytes and length stay visible.
std::string describeRegistryValue(std::uint32_t type, const std::string& data) {
  const char* name = typeName(type);
  std::string text = name != nullptr ? name : "type=" + std::to_string(type);
  if (type == platform::regSz || type == platform::regExpandSz || type == platform::regMultiSz) {
    if (auto strings = texts(data, type == platform::regMultiSz)) {
      for (const auto& string : *strings) text += " " + quoted(string);
      return text;
    }
  }
  // Link data is quoted whole, without asking for a terminating NUL as `texts` does.
  if (type == platform::regLink && data.size() % 2 == 0) {
    return text + " " + quoted(base::toUtf8(utf16Units(data)));
  }
  char buffer[24];
  if (type == platform::regDword && data.size() == 4) {
    std::snprintf(buffer, sizeof buffer, " 0x%08llx",
                  static_cast<unsigned long long>(littleEndian(data)));
    return text + buffer;
  }
  if (type == platform::regQword && data.size() == 8) {
    std::snprintf(buffer, sizeof buffer, " 0x%016llx",
                  static_cast<unsigned long long>(littleEndian(data)));
    return text + buffer;
  }
  return text + " " + hexBytes(data);
}

// Depth first: the key, its values, then each subtree. A link's target is not followed, so links
// that form a cycle cannot make this recurse forever.
void RegistryState::describeKey(std::uint64_t id, const std::string& path,
                                std::vector<std::string>& lines) const {
  const RegistryKeyEntry& at = keys_.at(id);
  lines.push_back((at.link ? "link " : "key ") + path);
  for (const auto& value : at.values) {
    lines.push_back("value " + path + " [" + value.name +
                    "] = " + describeRegistryValue(value.type, value.data));
  }
  for (const auto child : at.children)
    describeKey(child, path + "\\" + keys_.at(child).name, lines);
}

void RegistryState::describe(const FileSystem& files, std::vector<std::string>& lines) const {
  describeKey(machineRoot_, "HKLM", lines);
  describeKey(usersRoot_, "HKU", lines);
  // Hives in files that are not loaded under HKU, by the file's path while the file exists.
  for (const auto& [file, root] : hiveFiles_) {
    const FileEntry* entry = files.entry(file);
    // A hive mounted under HKU belongs to the walk above and would otherwise be listed twice. The
    // null test has to precede the read of `deletedFrom`.
    if (mounted(root) || entry == nullptr || entry->deletedFrom) continue;
    describeKey(root, files.pathOf(file), lines);
  }
}

}  // namespace sim
