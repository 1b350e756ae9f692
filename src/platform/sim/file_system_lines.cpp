// The file system's part of the machine's snapshot: one line per volume and per entry, with
// everything a scenario must see change: kind, path, link target, bytes, attributes, time and
// identity.

#include "platform/sim/file_system.h"

#include <cstdio>

namespace sim {
namespace {

std::string hex(std::uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

const char* driveTypeName(DriveType type) {
  switch (type) {
    case DriveType::unknown:
      return "unknown";
    case DriveType::noRootDirectory:
      return "no-root";
    case DriveType::removable:
      return "removable";
    case DriveType::fixed:
      return "fixed";
    case DriveType::remote:
      return "remote";
    case DriveType::cdrom:
      return "cdrom";
    case DriveType::ramdisk:
      return "ramdisk";
  }
  return "unknown";
}

// Short printable contents are shown as they are, anything else by size and FNV-1a hash, so
// that a diff shows a changed byte either way.
std::string describeBytes(const std::string& data) {
  bool printable = data.size() <= 64;
  for (const char c : data) {
    if (!printable) break;
    printable = c >= 0x20 && c <= 0x7E && c != '"';
  }
  std::string text = "size=" + std::to_string(data.size());
  if (printable) return text + " bytes=\"" + data + "\"";
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : data) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return text + " fnv1a64=" + hex(hash, 16);
}

std::string kindName(const FileEntry& entry) {
  if (entry.reparseTag == platform::ioReparseTagSymlink) return "symlink";
  if (entry.reparseTag == platform::ioReparseTagMountPoint) {
    return entry.reparseTarget.starts_with("\\??\\Volume{") ? "mountpoint" : "junction";
  }
  if (entry.isReparsePoint()) return "reparse";
  return entry.directory ? "folder" : "file";
}

}  // namespace

void FileSystem::describeEntry(std::uint64_t index, std::vector<std::string>& lines) const {
  const FileEntry& at = entries_.at(index);
  std::string line = kindName(at) + " " + pathOf(index);
  if (at.isReparsePoint()) {
    if (kindName(at) == "reparse") line += " tag=0x" + hex(at.reparseTag, 8);
    line += at.directory ? " directory" : " file";
    line += " target=\"" + at.reparseTarget + "\"";
  }
  // A hard link shows its file's content and identity.
  const FileEntry& file = fileOf(index);
  if (!at.directory) line += " " + describeBytes(file.data);
  const std::uint32_t usual = at.directory ? 0 : platform::fileAttributeArchive;
  if (file.attributes != usual) line += " attributes=0x" + hex(file.attributes, 2);
  if (file.modified != defaultModified) line += " modified=" + std::to_string(file.modified);
  const Volume* where = volume(at.volume);
  line += " id=" + hex(where == nullptr ? 0 : where->serialNumber, 8) + ":" +
          std::to_string(file.index);
  lines.push_back(std::move(line));
  for (const auto child : at.children) describeEntry(child, lines);
}

void FileSystem::describe(std::vector<std::string>& lines) const {
  for (const auto& [letter, volume] : volumes_) {
    std::string line = std::string("volume ") + letter + ": " + driveTypeName(volume.type) +
                       " serial=" + hex(volume.serialNumber, 8);
    if (!volume.ready) line += " not-ready";
    lines.push_back(std::move(line));
    describeEntry(volume.root, lines);
  }
}

}  // namespace sim
