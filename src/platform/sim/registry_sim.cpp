// The registry functions on the simulated machine. Each passes the checkpoint of the Win32 call it
// stands for, with the full key path as its subject ("HKLM\SOFTWARE\Kelvara"); value
// operations name the value after the key ("HKLM\SOFTWARE\Kelvara\Enabled", the
// default value as the key path followed by "\"), and RegRenameKey names the key by its old path.

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

constexpr std::uint32_t errorKeyDeleted = 1018;

constexpr std::uint32_t keyCreateSubKey = 0x0004;
constexpr std::uint32_t keyEnumerateSubKeys = 0x0008;
constexpr std::uint32_t keyCreateLink = 0x0020;
constexpr std::uint32_t keyWow64_32Key = 0x0200;
constexpr std::uint32_t keyAllAccess = 0xF003F;
constexpr std::uint32_t deleteAccess = 0x10000;
constexpr std::uint32_t writeDac = 0x40000;
constexpr std::uint32_t writeOwner = 0x80000;
constexpr std::uint32_t maximumAllowed = 0x02000000;
constexpr std::uint32_t genericAll = 0x10000000;
constexpr std::uint32_t genericExecute = 0x20000000;
constexpr std::uint32_t genericWrite = 0x40000000;
constexpr std::uint32_t genericRead = 0x80000000;

constexpr std::uint32_t writeRights =
    keySetValue | keyCreateSubKey | keyCreateLink | deleteAccess | writeDac | writeOwner;

// The rights a key handle holds for the requested mask, with generic rights mapped the way the
// registry maps them.
std::uint32_t specificRights(std::uint32_t access) {
  std::uint32_t rights = access & ~(keyWow64_64Key | keyWow64_32Key | maximumAllowed | genericAll |
                                    genericExecute | genericWrite | genericRead);
  if ((access & genericRead) != 0 || (access & genericExecute) != 0) rights |= keyRead;
  if ((access & genericWrite) != 0) rights |= keyWrite;
  if ((access & genericAll) != 0) rights |= keyAllAccess;
  if ((access & maximumAllowed) != 0) rights |= keyRead;
  return rights;
}

struct KeyAt {
  std::uint64_t key = 0;
  std::uint32_t access = 0;
};

// The key behind a predefined root or an open handle of the calling process.
std::uint32_t keyOf(const sim::MachineState& state, const sim::Process& caller, KeyRef ref,
                    KeyAt& at) {
  if (ref.raw() == hkeyLocalMachine.raw()) {
    at = {state.registry.machineRoot(), keyAllAccess};
  } else if (ref.raw() == hkeyUsers.raw()) {
    at = {state.registry.usersRoot(), keyAllAccess};
  } else {
    const auto* handle = state.handles.find(ref.raw(), sim::ObjectKind::registryKey);
    if (handle == nullptr || handle->owner != caller.id()) return errorInvalidHandle;
    const sim::OpenKey* open = state.registry.opened(handle->object);
    if (open == nullptr) return errorInvalidHandle;
    at = {open->key, open->access};
  }
  if (state.registry.key(at.key)->deleted) return errorKeyDeleted;
  return errorSuccess;
}

// Passes the checkpoint of `operation`, takes the machine's lock and resolves `key` for the
// calling process; `body(state, caller, at)` then acts under that lock.
template <class Body>
auto onKey(sim::Operation operation, const std::string& subject, KeyRef key, Body body)
    -> decltype(body(std::declval<sim::MachineState&>(), std::declval<const sim::Process&>(),
                     KeyAt{})) {
  auto caller = sim::enterLocked(operation, subject);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  KeyAt at;
  if (auto code = keyOf(state, *caller->process, key, at); code != errorSuccess) {
    return windowsError(code);
  }
  return body(state, *caller->process, at);
}

// Administrators own the machine hive: without elevation a key there opens for reading only.
bool mayWrite(const sim::MachineState& state, const sim::Process& caller, std::uint64_t key,
              std::uint32_t rights) {
  if ((rights & writeRights) == 0 || caller.info.token.elevated) return true;
  return state.registry.key(key)->hive != state.registry.machineRoot();
}

// Empty elements dropped, as the registry drops them.
std::string joinKeyPath(std::string base, std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) base += "\\" + std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return base;
}

// The subject of a call on `ref` and the relative `path`: the full key path, or what the caller
// named when `ref` names no key.
std::string subjectOf(KeyRef ref, std::string_view path) {
  auto caller = sim::currentCaller();
  if (!caller) return std::string(path);
  sim::MachineState& state = *caller->state;
  std::lock_guard lock(state.mutex);
  KeyAt at;
  const auto code = keyOf(state, *caller->process, ref, at);
  if (code != errorSuccess && code != errorKeyDeleted) return std::string(path);
  return joinKeyPath(state.registry.pathOf(at.key, state.files), path);
}

std::string valueSubject(KeyRef key, std::string_view name) {
  return subjectOf(key, {}) + "\\" + std::string(name);
}

base::Error checkText(std::string_view text) {
  if (auto wide = base::toUtf16(text); !wide) return wide.error();
  return {};
}

// A value's record under the lock, for the two forms of RegQueryValueExW.
base::Result<sim::RegistryValueEntry> readValue(KeyRef key, std::string_view name) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  return onKey("RegQueryValueExW", valueSubject(key, name), key,
               [&](sim::MachineState& state, const sim::Process&,
                   KeyAt at) -> base::Result<sim::RegistryValueEntry> {
                 if ((at.access & keyQueryValue) == 0) return windowsError(errorAccessDenied);
                 const auto* value = state.registry.key(at.key)->value(name);
                 if (value == nullptr) return windowsError(errorFileNotFound);
                 return *value;
               });
}

base::Result<RegistryKey> openHandle(sim::MachineState& state, const sim::Process& caller,
                                     std::uint64_t key, std::uint32_t access) {
  if ((access & keyWow64_32Key) != 0) {
    // The machine is 64-bit and models only the native view; the WOW6432Node path is a key.
    return windowsError(errorInvalidParameter);
  }
  const std::uint32_t rights = specificRights(access);
  if (!mayWrite(state, caller, key, rights)) return windowsError(errorAccessDenied);
  const auto open = state.registry.open(key, rights, caller.id());
  return RegistryKey(state.handles.open(sim::ObjectKind::registryKey, caller.id(), open));
}

}  // namespace

void RegistryKeyTag::close(std::uintptr_t raw) noexcept {
  sim::closeCallerHandle("RegCloseKey", raw);
}

namespace {

// RegOpenKeyExW of `path` below `parent`, its names as the registry stores them.
base::Result<RegistryKey> openStored(KeyRef parent, std::string_view path, std::uint32_t access,
                                     bool openLink) {
  return onKey("RegOpenKeyExW", subjectOf(parent, path), parent,
               [&](sim::MachineState& state, const sim::Process& caller,
                   KeyAt at) -> base::Result<RegistryKey> {
                 std::uint64_t found = 0;
                 if (auto code = state.registry.resolve(at.key, path, found, openLink);
                     code != errorSuccess) {
                   return windowsError(code);
                 }
                 return openHandle(state, caller, found, access);
               });
}

base::Result<RegistryKey> openWithOptions(KeyRef parent, std::string_view path,
                                          std::uint32_t access, bool openLink) {
  if (auto failed = checkText(path); failed.failed()) return failed;
  return openStored(parent, path, access, openLink);
}

}  // namespace

base::Result<RegistryKey> openKey(KeyRef parent, std::string_view path, std::uint32_t access) {
  return openWithOptions(parent, path, access, false);
}

base::Result<RegistryKey> openKeyItself(KeyRef parent, std::string_view path,
                                        std::uint32_t access) {
  return openWithOptions(parent, path, access, true);
}

base::Result<RegistryValue> queryValue(KeyRef key, std::string_view name) {
  auto value = readValue(key, name);
  if (!value) return value.error();
  return RegistryValue{value->type, std::move(value->data)};
}

base::Result<RegistryValueInfo> queryValueInfo(KeyRef key, std::string_view name) {
  auto value = readValue(key, name);
  if (!value) return value.error();
  return RegistryValueInfo{value->type, static_cast<std::uint32_t>(value->data.size())};
}

namespace {

std::uint32_t unitCount(std::string_view name) {
  return static_cast<std::uint32_t>(sim::unitsOfName(name).size());
}

// One RegEnumKeyExW per index, each reading the key as it is then; the names as stored.
base::Result<std::vector<std::u16string>> listSubkeys(KeyRef key) {
  const std::string subject = subjectOf(key, {});
  std::vector<std::u16string> names;
  for (std::size_t index = 0;; ++index) {
    bool ended = false;
    auto next =
        onKey("RegEnumKeyExW", subject, key,
              [&](sim::MachineState& state, const sim::Process&, KeyAt at) -> base::Error {
                if ((at.access & keyEnumerateSubKeys) == 0) {
                  return windowsError(errorAccessDenied);
                }
                const auto& children = state.registry.key(at.key)->children;
                if (index >= children.size()) {
                  ended = true;
                } else {
                  names.push_back(sim::unitsOfName(state.registry.key(children[index])->name));
                }
                return {};
              });
    if (next.failed()) return next;
    if (ended) return names;
  }
}

}  // namespace

base::Result<KeyInfo> queryKeyInfo(KeyRef key) {
  return onKey(
      "RegQueryInfoKeyW", subjectOf(key, {}), key,
      [](sim::MachineState& state, const sim::Process&, KeyAt at) -> base::Result<KeyInfo> {
        // Microsoft Learn, "RegQueryInfoKeyW function (winreg.h)": the handle needs
        // KEY_QUERY_VALUE; the longest names are given in Unicode characters without
        // the terminator. This machine gives them exactly.
        if ((at.access & keyQueryValue) == 0) return windowsError(errorAccessDenied);
        const sim::RegistryKeyEntry* entry = state.registry.key(at.key);
        KeyInfo info;
        info.subkeys = static_cast<std::uint32_t>(entry->children.size());
        for (const std::uint64_t child : entry->children) {
          info.longestSubkeyName =
              std::max(info.longestSubkeyName, unitCount(state.registry.key(child)->name));
        }
        info.values = static_cast<std::uint32_t>(entry->values.size());
        for (const auto& value : entry->values) {
          info.longestValueName = std::max(info.longestValueName, unitCount(value.name));
        }
        return info;
      });
}

base::Result<std::vector<std::u16string>> enumerateSubkeyUnits(KeyRef key) {
  if (auto info = queryKeyInfo(key); !info) return info.error();
  return listSubkeys(key);
}

base::Result<std::vector<std::u16string>> enumerateSubkeyUnits(KeyRef key, const KeyInfo&) {
  return listSubkeys(key);
}

base::Result<std::vector<std::string>> enumerateSubkeys(KeyRef key) {
  auto units = enumerateSubkeyUnits(key);
  if (!units) return units.error();
  // As the Win32 backend converts them: an unpaired surrogate becomes U+FFFD.
  std::vector<std::string> names;
  names.reserve(units->size());
  for (const auto& name : *units) names.push_back(base::toUtf8(name));
  return names;
}

base::Result<RegistryKey> openSubkeyItself(KeyRef parent, std::u16string_view name,
                                           std::uint32_t access) {
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos) {
    return windowsError(errorInvalidParameter);
  }
  return openStored(parent, sim::namedByUnits(name), access, true);
}

base::Error renameKey(KeyRef key, std::string_view newName) {
  if (auto failed = checkText(newName); failed.failed()) return failed;
  return onKey(
      "RegRenameKey", subjectOf(key, {}), key,
      [&](sim::MachineState& state, const sim::Process& caller, KeyAt at) -> base::Error {
        if (!state.registryRename) return windowsError(errorProcNotFound);
        // Microsoft Learn, "RegRenameKey function (winreg.h)": the handle must have been opened
        // with KEY_WRITE; the caller needs KEY_CREATE_SUB_KEY on the parent and DELETE on the
        // whole subtree, here the rights of an elevated caller in the machine hive.
        if ((at.access & (keySetValue | keyCreateSubKey)) != (keySetValue | keyCreateSubKey) ||
            !mayWrite(state, caller, at.key, deleteAccess | keyCreateSubKey)) {
          return windowsError(errorAccessDenied);
        }
        const sim::RegistryKeyEntry* renamed = state.registry.key(at.key);
        // A predefined root or a hive's root has no parent to be renamed in.
        if (renamed->parent == 0 || renamed->hive == at.key) return windowsError(errorAccessDenied);
        if (newName.empty() || newName.find('\\') != std::string_view::npos) {
          return windowsError(errorInvalidParameter);
        }
        // The same page: the new name must not exist yet. The code it then returns is not given
        // there; this machine answers ERROR_ACCESS_DENIED, as Wine 8 was measured to.
        if (!state.registry.rename(at.key, newName)) return windowsError(errorAccessDenied);
        return {};
      });
}

base::Error deleteKey(KeyRef parent, std::string_view path) {
  if (auto failed = checkText(path); failed.failed()) return failed;
  return onKey("RegDeleteKeyW", subjectOf(parent, path), parent,
               [&](sim::MachineState& state, const sim::Process& caller, KeyAt at) -> base::Error {
                 std::uint64_t found = 0;
                 if (auto code = state.registry.resolve(at.key, path, found);
                     code != errorSuccess) {
                   return windowsError(code);
                 }
                 // A link named last is followed, as RegDeleteKeyW's own open follows it.
                 const sim::RegistryKeyEntry* target = state.registry.key(found);
                 // A hive's root cannot be deleted, nor a key that still has subkeys.
                 if (target->parent == 0 || target->hive == found || !target->children.empty() ||
                     !mayWrite(state, caller, found, deleteAccess)) {
                   return windowsError(errorAccessDenied);
                 }
                 state.registry.erase(found, state.files);
                 return {};
               });
}

base::Error deleteOpenedKey(KeyRef key) {
  return onKey(
      "NtDeleteKey", subjectOf(key, {}), key,
      [&](sim::MachineState& state, const sim::Process& caller, KeyAt at) -> base::Error {
        // A predefined root is a number the registry functions know, not a kernel handle.
        if (key.raw() == hkeyLocalMachine.raw() || key.raw() == hkeyUsers.raw()) {
          return windowsError(errorInvalidHandle);
        }
        // Microsoft Learn, "ZwDeleteKey function (wdm.h)": the handle must have been opened for
        // DELETE; STATUS_CANNOT_DELETE while subkeys remain (ERROR_ACCESS_DENIED, as a hive's
        // root gives). The key of the handle goes, whatever its name leads to now, a link opened
        // as itself included.
        if ((at.access & deleteAccess) == 0 || !mayWrite(state, caller, at.key, deleteAccess)) {
          return windowsError(errorAccessDenied);
        }
        const sim::RegistryKeyEntry* target = state.registry.key(at.key);
        if (target->parent == 0 || target->hive == at.key || !target->children.empty()) {
          return windowsError(errorAccessDenied);
        }
        state.registry.erase(at.key, state.files);
        return {};
      });
}

base::Error deleteValue(KeyRef key, std::string_view name) {
  if (auto failed = checkText(name); failed.failed()) return failed;
  return onKey(
      "RegDeleteValueW", valueSubject(key, name), key,
      [&](sim::MachineState& state, const sim::Process& caller, KeyAt at) -> base::Error {
        if ((at.access & keySetValue) == 0 || !mayWrite(state, caller, at.key, keySetValue)) {
          return windowsError(errorAccessDenied);
        }
        if (!state.registry.deleteValue(at.key, name)) {
          return windowsError(errorFileNotFound);
        }
        return {};
      });
}

}  // namespace platform
