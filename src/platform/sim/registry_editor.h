#pragma once
// A test's hands on the simulated registry. Key paths begin with their hive: "HKLM\…" (or
// "HKEY_LOCAL_MACHINE\…"), "HKU\…" (or "HKEY_USERS\…"), or the full path of a hive file followed
// by the key path inside it ("C:\Users\u2\NTUSER.DAT\Software\…"); the hive file's own root is
// the file's path alone. Key and value names compare without regard to letter case and keep the
// spelling they were created with; subkeys and values enumerate in the order they were created.
// An empty value name is the key's default value. A link named last in a path is the link key
// itself; links before it are followed.
//
//   auto registry = machine.registry();
//   registry.setDword("HKLM\\SOFTWARE\\Kelvara", "Enabled", 1);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace sim {

struct MachineState;

class RegistryEditor {
 public:
  explicit RegistryEditor(std::shared_ptr<MachineState> state);

  // Creates the key and the missing keys above it; false for a path in no hive.
  bool createKey(std::string_view path);
  bool keyExists(std::string_view path) const;
  // The key and everything below it; a link as itself.
  bool deleteKey(std::string_view path);
  // A registry link at `path` (a new key) that leads to the key `targetPath` (written like every
  // path here, from "HKLM" or "HKU"); the target need not exist.
  bool createLink(std::string_view path, std::string_view targetPath);
  bool isLink(std::string_view path) const;

  // Each setter creates the key as needed; a value of the same name is replaced where it stands.
  // The bytes exactly as given.
  bool setValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                std::string data);
  // REG_SZ and REG_EXPAND_SZ: the text as UTF-16LE with its terminating NUL.
  bool setString(std::string_view keyPath, std::string_view name, std::string_view text);
  bool setExpandString(std::string_view keyPath, std::string_view name, std::string_view text);
  bool setDword(std::string_view keyPath, std::string_view name, std::uint32_t value);
  bool setQword(std::string_view keyPath, std::string_view name, std::uint64_t value);
  bool deleteValue(std::string_view keyPath, std::string_view name);

  std::optional<platform::RegistryValue> value(std::string_view keyPath,
                                               std::string_view name) const;
  // A REG_SZ or REG_EXPAND_SZ value's text up to its first NUL.
  std::optional<std::string> text(std::string_view keyPath, std::string_view name) const;
  // Names as stored, in enumeration order; nothing for a missing key.
  std::optional<std::vector<std::string>> subkeys(std::string_view path) const;
  std::optional<std::vector<std::string>> valueNames(std::string_view path) const;

  // Makes the file at `filePath` (created with its folders, or an existing empty file) an empty
  // registry hive; its keys are then addressed below the file's path. True as well for a file that
  // holds a hive already; false for a file with other contents.
  bool createHiveFile(std::string_view filePath);
  // The key at `keyPath` with its values and subkeys copied into a new hive file at `filePath`
  // (whose folder exists), as RegSaveKeyW writes one; false when the file exists already.
  bool saveKey(std::string_view keyPath, std::string_view filePath);
  // Loads the hive file under HKU\`name`, as Windows does for a signed-in user; the file is then
  // in use and cannot be loaded again.
  bool mountHive(std::string_view filePath, std::string_view name);
  bool unmountHive(std::string_view name);
  // Whether a process loaded the hive of this file under HKU with RegLoadKeyW and it is still
  // loaded (a process's end does not unload it).
  bool loadedByProgram(std::string_view filePath) const;
  // The names under HKU of the hives that processes loaded with RegLoadKeyW, in no order.
  std::vector<std::string> programMounts() const;

  // Registry key handles open in any process.
  std::size_t openKeys() const;
  // The key path of a predefined root ("HKLM", "HKU") or of a key handle open in any process.
  std::optional<std::string> pathOfKey(platform::KeyRef key) const;

 private:
  std::shared_ptr<MachineState> state_;
};

}  // namespace sim
