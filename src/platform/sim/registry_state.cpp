#include "platform/sim/registry_state.h"

#include "base/unicode.h"
#include "base/utf.h"
#include "platform/constants.h"
#include "platform/registry.h"
#include "platform/sim/file_system.h"

namespace sim {
namespace {

constexpr std::uint32_t errorBadPathname = 161;
// Windows gives up on a chain of links long before this.
constexpr int maximumLinkDepth = 16;
constexpr std::string_view machinePrefix = "\\REGISTRY\\MACHINE";
constexpr std::string_view usersPrefix = "\\REGISTRY\\USER";

std::string utf16Text(const std::string& data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                          (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  return base::toUtf8(units);
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::equalFold(text.substr(0, prefix.size()), prefix) &&
         (text.size() == prefix.size() || text[prefix.size()] == '\\');
}

std::vector<std::string_view> splitKeyPath(std::string_view path) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) elements.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

}  // namespace

const RegistryValueEntry* RegistryKeyEntry::value(std::string_view wanted) const {
  for (const auto& entry : values) {
    if (base::equalFold(entry.name, wanted)) return &entry;
  }
  return nullptr;
}

RegistryValueEntry* RegistryKeyEntry::value(std::string_view wanted) {
  for (auto& entry : values) {
    if (base::equalFold(entry.name, wanted)) return &entry;
  }
  return nullptr;
}

RegistryState::RegistryState() {
  machineRoot_ = addKey(0, 0, "HKLM");
  usersRoot_ = addKey(0, 0, "HKU");
  (void)create(machineRoot_, "SOFTWARE");
  (void)create(machineRoot_, "SYSTEM");
  // The default user's hive, one of the machine's own.
  addKey(usersRoot_, 0, ".DEFAULT");
}

std::uint64_t RegistryState::addKey(std::uint64_t parent, std::uint64_t hive, std::string name) {
  const auto id = nextId_++;
  RegistryKeyEntry& added = keys_[id];
  added.id = id;
  added.parent = parent;
  added.hive = hive == 0 ? id : hive;
  if (parent != 0) {
    RegistryKeyEntry& above = keys_.at(parent);
    above.children.push_back(id);
    above.byName.emplace(base::foldCase(name), id);
  }
  added.name = std::move(name);
  return id;
}

RegistryKeyEntry* RegistryState::key(std::uint64_t id) {
  auto found = keys_.find(id);
  return found == keys_.end() ? nullptr : &found->second;
}

const RegistryKeyEntry* RegistryState::key(std::uint64_t id) const {
  auto found = keys_.find(id);
  return found == keys_.end() ? nullptr : &found->second;
}

std::uint32_t RegistryState::resolve(std::uint64_t from, std::string_view path,
                                     std::uint64_t& found, bool openLink) const {
  if (!path.empty() && path.front() == '\\') return errorBadPathname;
  return walk(from, path, found, openLink, 0);
}

std::uint32_t RegistryState::walk(std::uint64_t from, std::string_view path, std::uint64_t& found,
                                  bool openLink, int depth) const {
  std::uint64_t current = from;
  const auto elements = splitKeyPath(path);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const RegistryKeyEntry& at = keys_.at(current);
    auto next = at.byName.find(base::foldCase(elements[i]));
    if (next == at.byName.end()) return platform::errorFileNotFound;
    current = next->second;
    const RegistryKeyEntry& reached = keys_.at(current);
    if (reached.link && !(openLink && i + 1 == elements.size())) {
      current = linkTarget(reached, depth + 1);
      if (current == 0) return platform::errorFileNotFound;
    }
  }
  found = current;
  return platform::errorSuccess;
}

std::uint64_t RegistryState::linkTarget(const RegistryKeyEntry& link, int depth) const {
  const RegistryValueEntry* value = link.value(platform::symbolicLinkValueName);
  if (depth > maximumLinkDepth || value == nullptr || value->type != platform::regLink) return 0;
  const std::string target = utf16Text(value->data);
  std::uint64_t root = 0;
  std::string_view rest;
  if (startsWithFolded(target, machinePrefix)) {
    root = machineRoot_;
    rest = std::string_view(target).substr(machinePrefix.size());
  } else if (startsWithFolded(target, usersPrefix)) {
    root = usersRoot_;
    rest = std::string_view(target).substr(usersPrefix.size());
  } else {
    return 0;
  }
  std::uint64_t found = 0;
  if (walk(root, rest, found, false, depth) != platform::errorSuccess) return 0;
  return found;
}

std::optional<std::uint64_t> RegistryState::createLink(std::uint64_t from, std::string_view path,
                                                       std::string_view target) {
  auto elements = splitKeyPath(path);
  if (elements.empty() || path.front() == '\\') return std::nullopt;
  const auto last = std::string(elements.back());
  elements.pop_back();
  std::string parentPath;
  for (const auto element : elements) parentPath += std::string(element) + "\\";
  auto parent = create(from, parentPath);
  if (!parent || keys_.at(*parent).byName.contains(base::foldCase(last))) return std::nullopt;
  const auto id = addKey(*parent, keys_.at(*parent).hive, last);
  keys_.at(id).link = true;
  std::string data;
  if (auto wide = base::toUtf16(target)) {
    for (const char16_t unit : *wide) {
      data.push_back(static_cast<char>(unit & 0xFF));
      data.push_back(static_cast<char>(unit >> 8));
    }
  }
  // Stored without a terminator, as links are.
  setValue(id, platform::symbolicLinkValueName, platform::regLink, std::move(data));
  return id;
}

std::optional<std::uint64_t> RegistryState::create(std::uint64_t from, std::string_view path) {
  if (!path.empty() && path.front() == '\\') return std::nullopt;
  std::uint64_t current = from;
  for (const auto element : splitKeyPath(path)) {
    RegistryKeyEntry& at = keys_.at(current);
    auto next = at.byName.find(base::foldCase(element));
    current =
        next != at.byName.end() ? next->second : addKey(current, at.hive, std::string(element));
  }
  return current;
}

void RegistryState::erase(std::uint64_t id, const FileSystem& files) {
  std::vector<std::uint64_t> order{id};
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (const auto child : keys_.at(order[i]).children) order.push_back(child);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    deletedPaths_[*it] = pathOf(*it, files);
    RegistryKeyEntry& gone = keys_.at(*it);
    if (gone.parent != 0) {
      RegistryKeyEntry& above = keys_.at(gone.parent);
      std::erase(above.children, *it);
      above.byName.erase(base::foldCase(gone.name));
    }
    gone.parent = 0;
    gone.deleted = true;
    gone.children.clear();
    gone.byName.clear();
    gone.values.clear();
  }
}

bool RegistryState::rename(std::uint64_t id, std::string_view newName) {
  RegistryKeyEntry& renamed = keys_.at(id);
  RegistryKeyEntry& above = keys_.at(renamed.parent);
  const std::string folded = base::foldCase(newName);
  if (above.byName.contains(folded)) return false;
  above.byName.erase(base::foldCase(renamed.name));
  above.byName.emplace(folded, id);
  renamed.name = std::string(newName);
  return true;
}

void RegistryState::setValue(std::uint64_t id, std::string_view name, std::uint32_t type,
                             std::string data) {
  RegistryKeyEntry& at = keys_.at(id);
  if (RegistryValueEntry* existing = at.value(name)) {
    existing->type = type;
    existing->data = std::move(data);
    return;
  }
  at.values.push_back(RegistryValueEntry{std::string(name), type, std::move(data)});
}

bool RegistryState::deleteValue(std::uint64_t id, std::string_view name) {
  auto& values = keys_.at(id).values;
  return std::erase_if(values, [&](const RegistryValueEntry& value) {
           return base::equalFold(value.name, name);
         }) > 0;
}

std::uint64_t RegistryState::createHive(std::uint64_t fileIndex) {
  if (auto existing = hiveOfFile(fileIndex)) return *existing;
  const auto root = addKey(0, 0, "");
  hiveFiles_[fileIndex] = root;
  filesOfHives_[root] = fileIndex;
  return root;
}

std::optional<std::uint64_t> RegistryState::hiveOfFile(std::uint64_t fileIndex) const {
  auto found = hiveFiles_.find(fileIndex);
  if (found == hiveFiles_.end()) return std::nullopt;
  return found->second;
}

bool RegistryState::mount(std::uint64_t hive, std::string_view name, std::uint32_t loader) {
  RegistryKeyEntry& users = keys_.at(usersRoot_);
  if (mounted(hive) || users.byName.contains(base::foldCase(name))) return false;
  RegistryKeyEntry& root = keys_.at(hive);
  root.parent = usersRoot_;
  root.name = std::string(name);
  users.children.push_back(hive);
  users.byName.emplace(base::foldCase(name), hive);
  if (loader != 0) loaders_[hive] = loader;
  return true;
}

bool RegistryState::unmount(std::string_view name) {
  RegistryKeyEntry& users = keys_.at(usersRoot_);
  auto found = users.byName.find(base::foldCase(name));
  if (found == users.byName.end()) return false;
  const auto hive = found->second;
  // A hive of the machine's own, such as .DEFAULT, stays.
  if (!filesOfHives_.contains(hive)) return false;
  users.byName.erase(found);
  std::erase(users.children, hive);
  keys_.at(hive).parent = 0;
  loaders_.erase(hive);
  return true;
}

bool RegistryState::mounted(std::uint64_t hive) const { return keys_.at(hive).parent != 0; }

std::optional<std::uint64_t> RegistryState::mountedAs(std::string_view name) const {
  const RegistryKeyEntry& users = keys_.at(usersRoot_);
  auto found = users.byName.find(base::foldCase(name));
  if (found == users.byName.end()) return std::nullopt;
  return found->second;
}

bool RegistryState::fileLoaded(std::uint64_t fileIndex) const {
  auto hive = hiveOfFile(fileIndex);
  return hive && mounted(*hive);
}

std::uint64_t RegistryState::open(std::uint64_t key, std::uint32_t access, std::uint32_t process) {
  const auto id = nextOpen_++;
  opens_.emplace(id, OpenKey{key, access, process});
  return id;
}

const OpenKey* RegistryState::opened(std::uint64_t id) const {
  auto found = opens_.find(id);
  return found == opens_.end() ? nullptr : &found->second;
}

void RegistryState::close(std::uint64_t id) { opens_.erase(id); }

bool RegistryState::hiveInUse(std::uint64_t hive) const {
  for (const auto& [id, open] : opens_) {
    if (keys_.at(open.key).hive == hive) return true;
  }
  return false;
}

std::string RegistryState::pathOf(std::uint64_t id, const FileSystem& files) const {
  if (auto deleted = deletedPaths_.find(id); deleted != deletedPaths_.end()) {
    return deleted->second;
  }
  std::vector<const std::string*> names;
  const RegistryKeyEntry* at = &keys_.at(id);
  while (at->parent != 0 && !loaders_.contains(at->id)) {
    names.push_back(&at->name);
    at = &keys_.at(at->parent);
  }
  std::string path = at->name;
  if (at->id != machineRoot_ && at->id != usersRoot_) {
    auto file = filesOfHives_.find(at->id);
    path = file == filesOfHives_.end() ? std::string() : files.pathOf(file->second);
  }
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "\\" + **it;
  return path;
}

std::string namedByUnits(std::u16string_view units) {
  std::string name;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t codePoint = units[i];
    const bool high = codePoint >= 0xD800 && codePoint <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      name.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
      name.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      name.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
      continue;
    }
    base::appendUtf8(name, codePoint);
  }
  return name;
}

std::u16string unitsOfName(std::string_view name) {
  std::u16string units;
  while (!name.empty()) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
    if (name.size() >= 3 && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
        (byte(2) & 0xC0) == 0x80) {
      units.push_back(static_cast<char16_t>(0xD000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)));
      name.remove_prefix(3);
      continue;
    }
    const auto sequence = base::firstUtf8Sequence(name);
    char32_t codePoint = base::replacementCharacter;
    std::size_t length = 1;
    if (sequence.status == base::Utf8Status::complete) {
      codePoint = sequence.codePoint;
      length = sequence.length;
    }
    if (codePoint >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(codePoint));
    }
    name.remove_prefix(length);
  }
  return units;
}

}  // namespace sim
