#include "platform/sim/registry_editor.h"

#include <mutex>

#include "base/unicode.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/sim/machine_state.h"

namespace sim {
namespace {

struct Located {
  std::uint64_t root;
  std::string rest;
};

// The root a test's key path starts from and the path below it.
std::optional<Located> locate(const MachineState& state, std::string_view path) {
  const auto separator = path.find('\\');
  const std::string_view first = path.substr(0, separator);
  const std::string_view rest =
      separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
  if (base::equalFold(first, "HKLM") || base::equalFold(first, "HKEY_LOCAL_MACHINE")) {
    return Located{state.registry.machineRoot(), std::string(rest)};
  }
  if (base::equalFold(first, "HKU") || base::equalFold(first, "HKEY_USERS")) {
    return Located{state.registry.usersRoot(), std::string(rest)};
  }
  if (!base::winpath::isDriveAbsolute(path)) return std::nullopt;
  // A hive file: the first prefix of the path that names a file holding a hive.
  const std::string cleaned = base::winpath::clean(path);
  for (std::size_t end = cleaned.find('\\', 3);; end = cleaned.find('\\', end + 1)) {
    const std::string prefix = cleaned.substr(0, end);
    std::uint64_t file = 0;
    if (state.files.find(prefix, file) != platform::errorSuccess) return std::nullopt;
    if (auto hive = state.registry.hiveOfFile(file)) {
      return Located{*hive, end == std::string::npos ? std::string() : cleaned.substr(end + 1)};
    }
    if (end == std::string::npos) return std::nullopt;
  }
}

std::optional<std::uint64_t> existingKey(const MachineState& state, std::string_view path) {
  auto located = locate(state, path);
  if (!located) return std::nullopt;
  std::uint64_t found = 0;
  if (state.registry.resolve(located->root, located->rest, found, true) != platform::errorSuccess) {
    return std::nullopt;
  }
  return found;
}

std::string utf16Bytes(std::string_view text) {
  std::string bytes;
  auto wide = base::toUtf16(text);
  if (wide) {
    for (const char16_t unit : *wide) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
  }
  bytes.append(2, '\0');
  return bytes;
}

std::string littleEndian(std::uint64_t value, std::size_t bytes) {
  std::string data;
  for (std::size_t i = 0; i < bytes; ++i)
    data.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return data;
}

// The file of a hive file path, created with its folders when missing or empty; its hive.
std::optional<std::uint64_t> hiveFile(MachineState& state, std::string_view filePath) {
  std::uint64_t file = 0;
  if (state.files.find(filePath, file) != platform::errorSuccess) {
    // Hive files begin with this signature.
    if (state.files.writeFile(filePath, "regf") != platform::errorSuccess) return std::nullopt;
    if (state.files.find(filePath, file) != platform::errorSuccess) return std::nullopt;
  }
  const FileEntry* entry = state.files.entry(file);
  if (auto existing = state.registry.hiveOfFile(file)) return existing;
  if (entry->directory || entry->isReparsePoint()) return std::nullopt;
  if (!entry->data.empty() && entry->data != "regf") return std::nullopt;
  return state.registry.createHive(file);
}

}  // namespace

RegistryEditor::RegistryEditor(std::shared_ptr<MachineState> state) : state_(std::move(state)) {}

bool RegistryEditor::createKey(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  auto located = locate(*state_, path);
  return located && state_->registry.create(located->root, located->rest).has_value();
}

bool RegistryEditor::keyExists(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  return existingKey(*state_, path).has_value();
}

bool RegistryEditor::deleteKey(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, path);
  if (!key || state_->registry.key(*key)->hive == *key) return false;
  state_->registry.erase(*key, state_->files);
  return true;
}

bool RegistryEditor::createLink(std::string_view path, std::string_view targetPath) {
  std::lock_guard lock(state_->mutex);
  auto located = locate(*state_, path);
  auto target = locate(*state_, targetPath);
  if (!located || !target) return false;
  std::string ntPath;
  if (target->root == state_->registry.machineRoot()) {
    ntPath = "\\REGISTRY\\MACHINE";
  } else if (target->root == state_->registry.usersRoot()) {
    ntPath = "\\REGISTRY\\USER";
  } else {
    return false;
  }
  if (!target->rest.empty()) ntPath += "\\" + target->rest;
  return state_->registry.createLink(located->root, located->rest, ntPath).has_value();
}

bool RegistryEditor::isLink(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, path);
  return key && state_->registry.key(*key)->link;
}

bool RegistryEditor::setValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                              std::string data) {
  std::lock_guard lock(state_->mutex);
  auto located = locate(*state_, keyPath);
  if (!located) return false;
  auto key = state_->registry.create(located->root, located->rest);
  if (!key) return false;
  state_->registry.setValue(*key, name, type, std::move(data));
  return true;
}

bool RegistryEditor::setString(std::string_view keyPath, std::string_view name,
                               std::string_view text) {
  return setValue(keyPath, name, platform::regSz, utf16Bytes(text));
}

bool RegistryEditor::setExpandString(std::string_view keyPath, std::string_view name,
                                     std::string_view text) {
  return setValue(keyPath, name, platform::regExpandSz, utf16Bytes(text));
}

bool RegistryEditor::setDword(std::string_view keyPath, std::string_view name,
                              std::uint32_t value) {
  return setValue(keyPath, name, platform::regDword, littleEndian(value, 4));
}

bool RegistryEditor::setQword(std::string_view keyPath, std::string_view name,
                              std::uint64_t value) {
  return setValue(keyPath, name, platform::regQword, littleEndian(value, 8));
}

bool RegistryEditor::deleteValue(std::string_view keyPath, std::string_view name) {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, keyPath);
  return key && state_->registry.deleteValue(*key, name);
}

std::optional<platform::RegistryValue> RegistryEditor::value(std::string_view keyPath,
                                                             std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, keyPath);
  if (!key) return std::nullopt;
  const RegistryValueEntry* found = state_->registry.key(*key)->value(name);
  if (found == nullptr) return std::nullopt;
  return platform::RegistryValue{found->type, found->data};
}

std::optional<std::string> RegistryEditor::text(std::string_view keyPath,
                                                std::string_view name) const {
  auto found = value(keyPath, name);
  if (!found || (found->type != platform::regSz && found->type != platform::regExpandSz)) {
    return std::nullopt;
  }
  std::u16string units;
  for (std::size_t i = 0; i + 1 < found->data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(found->data[i]) |
                                            (static_cast<unsigned char>(found->data[i + 1]) << 8));
    if (unit == u'\0') break;
    units.push_back(unit);
  }
  return base::toUtf8(units);
}

std::optional<std::vector<std::string>> RegistryEditor::subkeys(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  for (const auto child : state_->registry.key(*key)->children) {
    names.push_back(state_->registry.key(child)->name);
  }
  return names;
}

std::optional<std::vector<std::string>> RegistryEditor::valueNames(std::string_view path) const {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, path);
  if (!key) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& value : state_->registry.key(*key)->values) names.push_back(value.name);
  return names;
}

bool RegistryEditor::createHiveFile(std::string_view filePath) {
  std::lock_guard lock(state_->mutex);
  return hiveFile(*state_, filePath).has_value();
}

namespace {

void copyTree(RegistryState& registry, std::uint64_t from, std::uint64_t to) {
  const RegistryKeyEntry source = *registry.key(from);
  for (const auto& value : source.values) registry.setValue(to, value.name, value.type, value.data);
  for (const auto child : source.children) {
    const std::string name = registry.key(child)->name;
    auto copy = registry.create(to, name);
    if (copy) copyTree(registry, child, *copy);
  }
}

}  // namespace

bool RegistryEditor::saveKey(std::string_view keyPath, std::string_view filePath) {
  std::lock_guard lock(state_->mutex);
  auto key = existingKey(*state_, keyPath);
  std::uint64_t file = 0;
  if (!key || state_->files.find(filePath, file) == platform::errorSuccess) return false;
  if (state_->files.writeFile(filePath, "regf") != platform::errorSuccess) return false;
  if (state_->files.find(filePath, file) != platform::errorSuccess) return false;
  copyTree(state_->registry, *key, state_->registry.createHive(file));
  return true;
}

bool RegistryEditor::mountHive(std::string_view filePath, std::string_view name) {
  std::lock_guard lock(state_->mutex);
  auto hive = hiveFile(*state_, filePath);
  if (!hive || state_->registry.hiveInUse(*hive)) return false;
  return state_->registry.mount(*hive, name);
}

bool RegistryEditor::unmountHive(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  return state_->registry.unmount(name);
}

bool RegistryEditor::loadedByProgram(std::string_view filePath) const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t file = 0;
  if (state_->files.find(filePath, file) != platform::errorSuccess) return false;
  auto hive = state_->registry.hiveOfFile(file);
  return hive && state_->registry.loadedByProcesses().contains(*hive);
}

std::vector<std::string> RegistryEditor::programMounts() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> names;
  for (const auto& [hive, loader] : state_->registry.loadedByProcesses()) {
    names.push_back(state_->registry.key(hive)->name);
  }
  return names;
}

std::size_t RegistryEditor::openKeys() const {
  std::lock_guard lock(state_->mutex);
  return state_->registry.openCount();
}

std::optional<std::string> RegistryEditor::pathOfKey(platform::KeyRef key) const {
  if (key.raw() == platform::hkeyLocalMachine.raw()) return "HKLM";
  if (key.raw() == platform::hkeyUsers.raw()) return "HKU";
  std::lock_guard lock(state_->mutex);
  const HandleEntry* handle = state_->handles.find(key.raw(), ObjectKind::registryKey);
  if (handle == nullptr) return std::nullopt;
  const OpenKey* open = state_->registry.opened(handle->object);
  if (open == nullptr || state_->registry.key(open->key)->deleted) return std::nullopt;
  return state_->registry.pathOf(open->key, state_->files);
}

}  // namespace sim
