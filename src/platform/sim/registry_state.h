#pragma once
// The simulated registry: the machine hive (HKLM), the users' root (HKU) with the hives loaded
// under it, and the hives stored in hive files, each a tree of keys with typed values. Key and
// value names compare without regard to letter case and keep the spelling they were created
// with; subkeys and values enumerate in creation order. A hive file's hive belongs to the file's
// index, so it follows the file through renames and goes with it. A deleted key stays known by
// its id, so that handles still open on it fail the way Windows' do. Only touched under the
// machine lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FileSystem;

struct RegistryValueEntry {
  std::string name;
  std::uint32_t type = 0;
  std::string data;
};

struct RegistryKeyEntry {
  std::uint64_t id = 0;
  // 0 for a hive's root (while the hive is not loaded under HKU) and for a deleted key.
  std::uint64_t parent = 0;
  // The root of the hive the key belongs to.
  std::uint64_t hive = 0;
  std::string name;
  std::vector<std::uint64_t> children;
  std::map<std::string, std::uint64_t, std::less<>> byName;
  std::vector<RegistryValueEntry> values;
  bool deleted = false;
  // Created as a registry link: reaching it by name leads to the key that its value
  // "SymbolicLinkValue" (REG_LINK, "\REGISTRY\MACHINE\…" or "\REGISTRY\USER\…") names.
  bool link = false;

  const RegistryValueEntry* value(std::string_view name) const;
  RegistryValueEntry* value(std::string_view name);
};

// One open key handle.
struct OpenKey {
  std::uint64_t key = 0;
  std::uint32_t access = 0;
  std::uint32_t process = 0;
};

class RegistryState {
 public:
  // HKLM with SOFTWARE and SYSTEM, HKU with the hive .DEFAULT.
  RegistryState();

  std::uint64_t machineRoot() const { return machineRoot_; }
  std::uint64_t usersRoot() const { return usersRoot_; }

  RegistryKeyEntry* key(std::uint64_t id);
  const RegistryKeyEntry* key(std::uint64_t id) const;

  // The key at the relative `path` (elements separated by "\", empty ones skipped) below `from`:
  // 0 and the key, ERROR_FILE_NOT_FOUND when any element is missing (a link whose target is
  // missing included), ERROR_BAD_PATHNAME for a path that begins with a separator. Links are
  // followed, the last element's only without `openLink`.
  std::uint32_t resolve(std::uint64_t from, std::string_view path, std::uint64_t& found,
                        bool openLink = false) const;
  // The same, creating missing keys; false for a malformed path.
  std::optional<std::uint64_t> create(std::uint64_t from, std::string_view path);
  // Makes the new key at `path` below `from` a link to the NT key path `target`; nothing when a
  // key is there already or the path is malformed.
  std::optional<std::uint64_t> createLink(std::uint64_t from, std::string_view path,
                                          std::string_view target);
  // Unlinks the key and everything below it.
  void erase(std::uint64_t id, const FileSystem& files);
  // Gives the key another name beside its siblings; false when a sibling has that name.
  bool rename(std::uint64_t id, std::string_view newName);

  void setValue(std::uint64_t key, std::string_view name, std::uint32_t type, std::string data);
  bool deleteValue(std::uint64_t key, std::string_view name);

  // Hive files, by the file's index.
  std::uint64_t createHive(std::uint64_t fileIndex);
  std::optional<std::uint64_t> hiveOfFile(std::uint64_t fileIndex) const;
  // Loads the hive under HKU with this name; false when the name is taken or the hive is loaded.
  // `loader` is the process that loaded it with RegLoadKeyW, 0 for the system's own loads.
  bool mount(std::uint64_t hive, std::string_view name, std::uint32_t loader = 0);
  bool unmount(std::string_view name);
  bool mounted(std::uint64_t hive) const;
  // The hive loaded under HKU with this name, if any.
  std::optional<std::uint64_t> mountedAs(std::string_view name) const;
  // Hives a process loaded with RegLoadKeyW, by hive, with that process; they stay loaded after
  // the process ends, as on Windows.
  const std::map<std::uint64_t, std::uint32_t>& loadedByProcesses() const { return loaders_; }
  // Whether the file's hive is loaded under HKU: the system then holds the file.
  bool fileLoaded(std::uint64_t fileIndex) const;

  // Open handles.
  std::uint64_t open(std::uint64_t key, std::uint32_t access, std::uint32_t process);
  const OpenKey* opened(std::uint64_t id) const;
  void close(std::uint64_t id);
  std::size_t openCount() const { return opens_.size(); }
  // Whether a handle is open on a key of this hive, in any process.
  bool hiveInUse(std::uint64_t hive) const;

  // "HKLM\…", "HKU\…", or the hive file's path followed by the key path (also for a hive that a
  // process loaded under HKU, whose name differs from run to run); the path the key had when it
  // was deleted.
  std::string pathOf(std::uint64_t id, const FileSystem& files) const;

  // One line per key and per value, hives in files included while their file exists.
  void describe(const FileSystem& files, std::vector<std::string>& lines) const;

 private:
  std::uint64_t addKey(std::uint64_t parent, std::uint64_t hive, std::string name);
  // The key a link points to, or 0.
  std::uint64_t linkTarget(const RegistryKeyEntry& link, int depth) const;
  std::uint32_t walk(std::uint64_t from, std::string_view path, std::uint64_t& found, bool openLink,
                     int depth) const;
  void describeKey(std::uint64_t id, const std::string& path,
                   std::vector<std::string>& lines) const;

  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, RegistryKeyEntry> keys_;
  std::uint64_t machineRoot_ = 0;
  std::uint64_t usersRoot_ = 0;
  // File index to hive root, and back.
  std::map<std::uint64_t, std::uint64_t> hiveFiles_;
  std::map<std::uint64_t, std::uint64_t> filesOfHives_;
  std::map<std::uint64_t, std::string> deletedPaths_;
  std::map<std::uint64_t, std::uint32_t> loaders_;
  std::uint64_t nextOpen_ = 1;
  std::map<std::uint64_t, OpenKey> opens_;
};

// Key names are held as generalised UTF-8 (WTF-8). Microsoft Learn, "Structure of the registry":
// a key name may hold any character but the backslash; the registry keeps the UTF-16 units it was
// given unchecked, an unpaired surrogate included (measured under Wine by the conformance suite),
// and such a unit is held here as the three bytes that UTF-8 would give it, which no UTF-8 text
// can hold.
std::string namedByUnits(std::u16string_view units);
std::u16string unitsOfName(std::string_view name);

// The snapshot's rendering of a value: its type's name and its data.
std::string describeRegistryValue(std::uint32_t type, const std::string& data);

}  // namespace sim
