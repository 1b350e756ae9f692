#include "platform/sim/file_system.h"

#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/constants.h"

namespace sim {
namespace {

char upperLetter(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

}  // namespace

FileSystem::FileSystem() {
  volumes_['C'] = Volume{0x5EC0A1D2, addEntry("C:")};
  for (const char* folder :
       {"C:\\Windows\\System32", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData",
        "C:\\Users\\Benutzer", "C:\\Tests"}) {
    createFolder(folder);
  }
}

std::optional<std::pair<char, std::vector<std::string>>> FileSystem::splitPath(
    std::string_view path) {
  if (!base::winpath::isDriveAbsolute(path)) return std::nullopt;
  const std::string cleaned = base::winpath::clean(path);
  std::vector<std::string> elements;
  std::size_t start = 3;  // after "C:\"
  while (start < cleaned.size()) {
    auto end = cleaned.find('\\', start);
    if (end == std::string::npos) end = cleaned.size();
    elements.push_back(cleaned.substr(start, end - start));
    start = end + 1;
  }
  return std::pair{upperLetter(cleaned[0]), std::move(elements)};
}

std::uint64_t FileSystem::addEntry(std::string name) {
  const auto index = nextIndex_++;
  entries_[index] = Entry{std::move(name), index, {}};
  return index;
}

std::uint32_t FileSystem::createFolder(std::string_view path) {
  auto split = splitPath(path);
  if (!split) return platform::errorPathNotFound;
  auto volume = volumes_.find(split->first);
  if (volume == volumes_.end()) return platform::errorPathNotFound;
  std::uint64_t current = volume->second.root;
  for (const auto& element : split->second) {
    const std::string folded = base::foldCase(element);
    auto& children = entries_.at(current).children;
    auto found = children.find(folded);
    if (found != children.end()) {
      current = found->second;
      continue;
    }
    const auto added = addEntry(element);
    entries_.at(current).children.emplace(folded, added);
    current = added;
  }
  return platform::errorSuccess;
}

const FileSystem::Entry* FileSystem::findFolder(std::string_view path) const {
  auto split = splitPath(path);
  if (!split) return nullptr;
  auto volume = volumes_.find(split->first);
  if (volume == volumes_.end()) return nullptr;
  const Entry* current = &entries_.at(volume->second.root);
  for (const auto& element : split->second) {
    auto found = current->children.find(base::foldCase(element));
    if (found == current->children.end()) return nullptr;
    current = &entries_.at(found->second);
  }
  return current;
}

bool FileSystem::folderExists(std::string_view path) const { return findFolder(path) != nullptr; }

void FileSystem::describeFolder(const Entry& folder, const std::string& path,
                                std::vector<std::string>& lines) const {
  lines.push_back("folder " + path);
  for (const auto& [folded, index] : folder.children) {
    const Entry& child = entries_.at(index);
    describeFolder(child, base::winpath::join({path, child.name}), lines);
  }
}

void FileSystem::describe(std::vector<std::string>& lines) const {
  for (const auto& [letter, volume] : volumes_) {
    describeFolder(entries_.at(volume.root), std::string(1, letter) + ":\\", lines);
  }
}

}  // namespace sim
