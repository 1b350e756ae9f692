#pragma once
// The simulated volumes and their folders. Every entry has an identity (the volume's serial
// number and a file index that is never reused), the ground on which files, open handles and
// reparse points are to stand. Names compare without regard to letter case and keep the spelling
// they were created with. Only touched under the machine lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FileSystem {
 public:
  // A fresh machine has volume C: with the folders every Windows installation has.
  FileSystem();

  // Creates the folder and each missing folder above it; a Windows error code, 0 on success.
  std::uint32_t createFolder(std::string_view path);
  bool folderExists(std::string_view path) const;

  // One line per folder.
  void describe(std::vector<std::string>& lines) const;

 private:
  struct Entry {
    std::string name;
    std::uint64_t index = 0;
    // Folded name to file index.
    std::map<std::string, std::uint64_t, std::less<>> children;
  };
  struct Volume {
    std::uint32_t serialNumber = 0;
    std::uint64_t root = 0;
  };

  // The volume letter (upper case) and the path's elements; nothing unless drive-absolute.
  static std::optional<std::pair<char, std::vector<std::string>>> splitPath(std::string_view path);
  const Entry* findFolder(std::string_view path) const;
  std::uint64_t addEntry(std::string name);
  void describeFolder(const Entry& folder, const std::string& path,
                      std::vector<std::string>& lines) const;

  std::uint64_t nextIndex_ = 5;  // the low indexes belong to NTFS's own metadata files
  std::map<std::uint64_t, Entry> entries_;
  std::map<char, Volume> volumes_;
};

}  // namespace sim
