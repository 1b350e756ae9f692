#include "platform/sim/file_system.h"

#include <algorithm>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/sim/stored_names.h"

namespace sim {
namespace {

constexpr std::uint32_t errorNotSameDevice = 17;
constexpr std::uint32_t errorNotReady = 21;
constexpr std::uint32_t errorInvalidName = 123;

char upperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters NTFS refuses in a name; "\" never reaches here, since it separates elements.
bool validName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return false;
    switch (c) {
      case '<':
      case '>':
      case ':':
      case '"':
      case '/':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Upper case by inverting the simple lowercase mapping; where several capitals share one small
// letter (K and the Kelvin sign) the lowest is the capital proper.
char32_t upperOf(char32_t codePoint) {
  static const std::unordered_map<char32_t, char32_t> upper = [] {
    std::unordered_map<char32_t, char32_t> table;
    for (const auto& mapping : base::simpleLowercaseTable())
      table.emplace(mapping.to, mapping.from);
    return table;
  }();
  auto found = upper.find(codePoint);
  return found == upper.end() ? codePoint : found->second;
}

void appendUnits(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out.push_back(static_cast<char16_t>(codePoint));
    return;
  }
  out.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
}

// NTFS sorts a folder's names by their UTF-16 units after upper-casing them; an unpaired
// surrogate sorts as the unit it is. Folding first brings the odd small forms (long s, final
// sigma, micro sign) to the letter whose capital they share.
std::u16string orderKey(std::string_view name) {
  const std::u16string units = unitsOfStored(name);
  std::u16string key;
  key.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      const char32_t codePoint =
          0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      appendUnits(key, upperOf(base::foldCase(codePoint)));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      key.push_back(unit);
    } else {
      appendUnits(key, upperOf(base::foldCase(unit)));
    }
  }
  return key;
}

}  // namespace

std::uint32_t FileEntry::allAttributes() const {
  std::uint32_t all = attributes;
  if (directory) all |= platform::fileAttributeDirectory;
  if (isReparsePoint()) all |= platform::fileAttributeReparsePoint;
  return all == 0 ? platform::fileAttributeNormal : all;
}

bool FileEntry::holdsEntries() const {
  constexpr std::uint32_t nameSurrogate = 0x20000000;
  return directory && (reparseTag & nameSurrogate) == 0;
}

FileSystem::FileSystem() {
  addVolume('C', DriveType::fixed, 0x5EC0A1D2);
  for (const char* folder : {"C:\\Windows\\System32", "C:\\Windows\\Logs", "C:\\Program Files",
                             "C:\\Program Files (x86)", "C:\\ProgramData",
                             "C:\\Users\\Public\\Desktop", "C:\\Users\\Benutzer", "C:\\Tests"}) {
    (void)createFolder(folder);
  }
}

bool FileSystem::addVolume(char letter, DriveType type, std::uint32_t serialNumber) {
  if (!isLetter(letter)) return false;
  letter = upperLetter(letter);
  if (volumes_.contains(letter)) return false;
  const auto root = addEntry(0, letter, std::string(1, letter) + ":", true);
  volumes_[letter] = Volume{letter, type, serialNumber, root, true};
  return true;
}

bool FileSystem::removeVolume(char letter) { return volumes_.erase(upperLetter(letter)) == 1; }

Volume* FileSystem::volume(char letter) {
  auto found = volumes_.find(upperLetter(letter));
  return found == volumes_.end() ? nullptr : &found->second;
}

const Volume* FileSystem::volume(char letter) const {
  auto found = volumes_.find(upperLetter(letter));
  return found == volumes_.end() ? nullptr : &found->second;
}

bool FileSystem::isEntryName(std::string_view name) {
  return validName(name) && name.find('\\') == std::string_view::npos;
}

std::uint32_t FileSystem::volumeRoot(std::string_view drive, std::uint64_t& root) const {
  if (drive.size() != 2 || drive[1] != ':') return errorInvalidName;
  const Volume* found = volume(drive[0]);
  if (found == nullptr) return platform::errorPathNotFound;
  if (!found->ready) return errorNotReady;
  root = found->root;
  return platform::errorSuccess;
}

std::optional<FileSystem::Split> FileSystem::splitPath(std::string_view path) {
  if (!base::winpath::isDriveAbsolute(path)) return std::nullopt;
  const std::string cleaned = base::winpath::clean(path);
  Split split{upperLetter(cleaned[0]), {}};
  std::size_t start = 3;  // after "C:\"
  while (start < cleaned.size()) {
    auto end = cleaned.find('\\', start);
    if (end == std::string::npos) end = cleaned.size();
    split.elements.push_back(cleaned.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

std::uint64_t FileSystem::addEntry(std::uint64_t parent, char volume, std::string name,
                                   bool directory) {
  const auto index = nextIndex_++;
  FileEntry& added = entries_[index];
  added.index = index;
  added.parent = parent;
  added.volume = volume;
  added.directory = directory;
  added.attributes = directory ? 0 : platform::fileAttributeArchive;
  added.name = std::move(name);
  if (parent != 0) link(entries_.at(parent), index, added.name);
  return index;
}

void FileSystem::link(FileEntry& folder, std::uint64_t index, std::string_view name) {
  const std::u16string key = orderKey(name);
  auto place = std::upper_bound(folder.children.begin(), folder.children.end(), key,
                                [this](const std::u16string& wanted, std::uint64_t other) {
                                  return wanted < orderKey(entries_.at(other).name);
                                });
  folder.children.insert(place, index);
  folder.byName.emplace(base::foldCase(name), index);
}

FileEntry& FileSystem::fileOf(std::uint64_t index) {
  FileEntry& at = entries_.at(index);
  return at.linkOf == 0 ? at : entries_.at(at.linkOf);
}

const FileEntry& FileSystem::fileOf(std::uint64_t index) const {
  const FileEntry& at = entries_.at(index);
  return at.linkOf == 0 ? at : entries_.at(at.linkOf);
}

std::uint32_t FileSystem::linkCount(std::uint64_t index) const {
  const FileEntry& file = fileOf(index);
  if (file.directory) return 1;
  std::uint32_t names = file.deletedFrom ? 0 : 1;
  for (const auto& [other, at] : entries_) {
    if (at.linkOf == file.index && !at.deletedFrom) ++names;
  }
  return names;
}

FileEntry* FileSystem::entry(std::uint64_t index) {
  auto found = entries_.find(index);
  return found == entries_.end() ? nullptr : &found->second;
}

const FileEntry* FileSystem::entry(std::uint64_t index) const {
  auto found = entries_.find(index);
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::uint64_t> FileSystem::child(const FileEntry& folder,
                                               std::string_view name) const {
  auto found = folder.byName.find(base::foldCase(name));
  if (found == folder.byName.end()) return std::nullopt;
  return found->second;
}

std::uint32_t FileSystem::find(std::string_view path, std::uint64_t& found) const {
  auto split = splitPath(path);
  if (!split) return errorInvalidName;
  const Volume* where = volume(split->volume);
  if (where == nullptr) return platform::errorPathNotFound;
  std::uint64_t current = where->root;
  for (std::size_t i = 0; i < split->elements.size(); ++i) {
    const FileEntry& folder = entries_.at(current);
    if (!folder.holdsEntries()) return platform::errorPathNotFound;
    auto next = child(folder, split->elements[i]);
    if (!next) {
      return i + 1 == split->elements.size() ? platform::errorFileNotFound
                                             : platform::errorPathNotFound;
    }
    current = *next;
  }
  found = current;
  return platform::errorSuccess;
}

std::uint32_t FileSystem::findIn(std::uint64_t folder, std::string_view name,
                                 std::uint64_t& found) const {
  if (!isEntryName(name)) return errorInvalidName;
  const FileEntry& at = entries_.at(folder);
  if (!at.directory) return platform::errorPathNotFound;
  auto next = child(at, name);
  if (!next) return platform::errorFileNotFound;
  found = *next;
  return platform::errorSuccess;
}

std::string FileSystem::pathOf(std::uint64_t index) const {
  const FileEntry* at = entry(index);
  if (at == nullptr) return {};
  std::vector<const std::string*> names;
  for (;;) {
    const std::uint64_t up = at->deletedFrom ? *at->deletedFrom : at->parent;
    if (up == 0) break;
    names.push_back(&at->name);
    at = &entries_.at(up);
  }
  std::string path = at->name + "\\";
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (path.back() != '\\') path += '\\';
    path += **it;
  }
  return path;
}

platform::FileInformation FileSystem::information(std::uint64_t index) const {
  const FileEntry& at = entries_.at(index);
  const FileEntry& file = fileOf(index);
  platform::FileInformation information;
  // A volume root's own name, as FileNameInfo reports it.
  information.name = at.parent == 0 && !at.deletedFrom ? "\\" : shownName(at.name);
  information.size = at.directory ? 0 : file.data.size();
  information.modified = file.modified;
  information.attributes = file.allAttributes();
  information.reparseTag = at.reparseTag;
  information.mode =
      platform::modeOf(information.attributes, at.reparseTag, platform::HandleFileType::disk);
  const Volume* where = volume(at.volume);
  information.identity.volumeSerial = where == nullptr ? 0 : where->serialNumber;
  information.identity.fileIndex = file.index;
  information.identity.known = true;
  return information;
}

std::vector<platform::DirectoryEntry> FileSystem::listing(std::uint64_t folder) const {
  std::vector<platform::DirectoryEntry> result;
  for (std::size_t position = 0;; ++position) {
    auto entry = listed(folder, position);
    if (!entry) return result;
    result.push_back(std::move(*entry));
  }
}

std::optional<platform::DirectoryEntry> FileSystem::listed(std::uint64_t folder,
                                                           std::size_t position) const {
  const auto& children = entries_.at(folder).children;
  if (position >= children.size()) return std::nullopt;
  const FileEntry& at = entries_.at(children[position]);
  const std::uint32_t attributes = fileOf(at.index).allAttributes();
  return platform::DirectoryEntry{
      shownName(at.name),
      platform::modeOf(attributes, at.reparseTag, platform::HandleFileType::disk),
      unitsOfStored(at.name), attributes};
}

std::uint32_t FileSystem::prepareParent(std::string_view path, std::uint64_t& parent,
                                        std::string& name) {
  auto split = splitPath(path);
  if (!split || split->elements.empty()) return errorInvalidName;
  for (const auto& element : split->elements) {
    if (!validName(element)) return errorInvalidName;
  }
  const Volume* where = volume(split->volume);
  if (where == nullptr) return platform::errorPathNotFound;
  std::uint64_t current = where->root;
  for (std::size_t i = 0; i + 1 < split->elements.size(); ++i) {
    auto next = child(entries_.at(current), split->elements[i]);
    if (!next) {
      next = addEntry(current, split->volume, split->elements[i], true);
    } else if (const FileEntry& found = entries_.at(*next); !found.holdsEntries()) {
      return platform::errorPathNotFound;
    }
    current = *next;
  }
  parent = current;
  name = split->elements.back();
  return platform::errorSuccess;
}

std::uint32_t FileSystem::createFolder(std::string_view path) {
  std::uint64_t existing = 0;
  if (find(path, existing) == platform::errorSuccess) {
    const FileEntry& found = entries_.at(existing);
    return found.holdsEntries() ? platform::errorSuccess : platform::errorAlreadyExists;
  }
  std::uint64_t parent = 0;
  std::string name;
  if (auto code = prepareParent(path, parent, name); code != platform::errorSuccess) return code;
  addEntry(parent, entries_.at(parent).volume, std::move(name), true);
  return platform::errorSuccess;
}

std::uint32_t FileSystem::writeFile(std::string_view path, std::string_view bytes) {
  std::uint64_t existing = 0;
  if (find(path, existing) == platform::errorSuccess) {
    FileEntry& found = entries_.at(existing);
    if (found.directory || found.isReparsePoint()) return platform::errorAlreadyExists;
    fileOf(existing).data = std::string(bytes);
    return platform::errorSuccess;
  }
  std::uint64_t parent = 0;
  std::string name;
  if (auto code = prepareParent(path, parent, name); code != platform::errorSuccess) return code;
  const auto added = addEntry(parent, entries_.at(parent).volume, std::move(name), false);
  entries_.at(added).data = std::string(bytes);
  return platform::errorSuccess;
}

std::uint32_t FileSystem::createReparsePoint(std::string_view path, std::uint32_t tag,
                                             bool directory, std::string_view target) {
  if (tag == 0) return platform::errorInvalidParameter;
  std::uint64_t existing = 0;
  if (find(path, existing) == platform::errorSuccess) return platform::errorAlreadyExists;
  std::uint64_t parent = 0;
  std::string name;
  if (auto code = prepareParent(path, parent, name); code != platform::errorSuccess) return code;
  const auto added = addEntry(parent, entries_.at(parent).volume, std::move(name), directory);
  FileEntry& link = entries_.at(added);
  link.reparseTag = tag;
  link.reparseTarget = std::string(target);
  return platform::errorSuccess;
}

std::uint32_t FileSystem::createHardLink(std::string_view path, std::string_view existing) {
  std::uint64_t file = 0;
  if (auto code = find(existing, file); code != platform::errorSuccess) return code;
  const FileEntry& target = entries_.at(file);
  if (target.directory || target.isReparsePoint()) return platform::errorAccessDenied;
  std::uint64_t present = 0;
  if (find(path, present) == platform::errorSuccess) return platform::errorAlreadyExists;
  std::uint64_t parent = 0;
  std::string name;
  if (auto code = prepareParent(path, parent, name); code != platform::errorSuccess) return code;
  if (entries_.at(parent).volume != target.volume) return errorNotSameDevice;
  const std::uint64_t primary = fileOf(file).index;
  const auto added = addEntry(parent, entries_.at(parent).volume, std::move(name), false);
  entries_.at(added).linkOf = primary;
  return platform::errorSuccess;
}

void FileSystem::unlink(std::uint64_t index) {
  // Deepest first, each entry recorded with the folder it leaves.
  std::vector<std::uint64_t> order{index};
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (const auto child : entries_.at(order[i]).children) order.push_back(child);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    FileEntry& gone = entries_.at(*it);
    if (gone.parent != 0) {
      gone.deletedFrom = gone.parent;
      FileEntry& folder = entries_.at(gone.parent);
      std::erase(folder.children, *it);
      folder.byName.erase(base::foldCase(gone.name));
    }
    gone.parent = 0;
    gone.children.clear();
    gone.byName.clear();
  }
}

std::uint32_t FileSystem::remove(std::string_view path) {
  std::uint64_t found = 0;
  if (auto code = find(path, found); code != platform::errorSuccess) return code;
  if (entries_.at(found).parent == 0) return platform::errorAccessDenied;  // a volume root
  unlink(found);
  return platform::errorSuccess;
}

std::uint32_t FileSystem::removeEntry(std::uint64_t index, bool posix, bool ignoresReadonly) {
  FileEntry& at = entries_.at(index);
  if (at.deletedFrom || at.deletePending) return platform::errorSuccess;
  if (at.parent == 0) return platform::errorAccessDenied;
  if ((fileOf(index).attributes & platform::fileAttributeReadonly) != 0 && !ignoresReadonly) {
    return platform::errorAccessDenied;  // STATUS_CANNOT_DELETE
  }
  if (!at.children.empty()) return platform::errorDirNotEmpty;
  if (!posix && isOpen(index)) {
    at.deletePending = true;
    return platform::errorSuccess;
  }
  unlink(index);
  return platform::errorSuccess;
}

bool FileSystem::isOpen(std::uint64_t index) const { return opensByEntry_.contains(index); }

std::uint32_t FileSystem::rename(std::string_view from, std::string_view to) {
  std::uint64_t moving = 0;
  if (auto code = find(from, moving); code != platform::errorSuccess) return code;
  FileEntry& entry = entries_.at(moving);
  if (entry.parent == 0) return platform::errorAccessDenied;
  auto split = splitPath(to);
  if (!split || split->elements.empty() || !validName(split->elements.back())) {
    return errorInvalidName;
  }
  if (split->volume != entry.volume) return errorNotSameDevice;
  std::uint64_t target = 0;
  const std::string parentPath = base::winpath::parent(to);
  if (find(parentPath, target) != platform::errorSuccess) return platform::errorPathNotFound;
  const FileEntry& targetFolder = entries_.at(target);
  if (!targetFolder.holdsEntries()) {
    return platform::errorPathNotFound;
  }
  // Into itself or below itself.
  for (std::uint64_t at = target; at != 0; at = entries_.at(at).parent) {
    if (at == moving) return platform::errorInvalidParameter;
  }
  const std::string& newName = split->elements.back();
  if (auto existing = child(targetFolder, newName); existing && *existing != moving) {
    return platform::errorAlreadyExists;
  }
  FileEntry& oldFolder = entries_.at(entry.parent);
  std::erase(oldFolder.children, moving);
  oldFolder.byName.erase(base::foldCase(entry.name));
  entry.parent = target;
  entry.name = newName;
  link(entries_.at(target), moving, newName);
  return platform::errorSuccess;
}

bool FileSystem::folderExists(std::string_view path) const {
  std::uint64_t found = 0;
  if (find(path, found) != platform::errorSuccess) return false;
  const FileEntry& at = entries_.at(found);
  return at.holdsEntries();
}

bool FileSystem::deletedAt(std::string_view path) const {
  std::uint64_t found = 0;
  if (find(path, found) == platform::errorSuccess) return false;
  for (const auto& [index, at] : entries_) {
    if (at.deletedFrom && base::equalFold(pathOf(index), path)) return true;
  }
  return false;
}

std::uint64_t FileSystem::open(std::uint64_t index, std::uint32_t process, bool sharesDelete,
                               bool readsData, bool deleteOnClose) {
  const auto id = nextOpen_++;
  opens_.emplace(id, OpenFile{index, process, sharesDelete, readsData, deleteOnClose});
  Opens& counted = opensByEntry_[index];
  ++counted.all;
  if (!sharesDelete) ++counted.withoutDeleteSharing;
  return id;
}

bool FileSystem::deletionShut(std::uint64_t index) const {
  auto found = opensByEntry_.find(index);
  return found != opensByEntry_.end() && found->second.withoutDeleteSharing > 0;
}

const OpenFile* FileSystem::opened(std::uint64_t id) const {
  auto found = opens_.find(id);
  return found == opens_.end() ? nullptr : &found->second;
}

void FileSystem::close(std::uint64_t id) {
  auto found = opens_.find(id);
  if (found == opens_.end()) return;
  const std::uint64_t index = found->second.index;
  const bool deleteOnClose = found->second.deleteOnClose;
  auto counted = opensByEntry_.find(index);
  if (!found->second.sharesDelete) --counted->second.withoutDeleteSharing;
  if (--counted->second.all == 0) opensByEntry_.erase(counted);
  opens_.erase(found);
  FileEntry* at = entry(index);
  // The open checked what delete-on-close may delete; closing marks it as a disposition without
  // POSIX semantics does.
  if (at != nullptr && deleteOnClose && !at->deletedFrom && !at->deletePending && at->parent != 0 &&
      at->children.empty()) {
    at->deletePending = true;
  }
  if (at != nullptr && at->deletePending && !isOpen(index)) {
    at->deletePending = false;
    unlink(index);
  }
}

}  // namespace sim
