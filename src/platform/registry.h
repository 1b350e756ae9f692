#pragma once
// The registry: keys opened relative to a parent key, raw value reads, subkey enumeration and
// deletion. Keys are addressed in the native 64-bit view unless
// the access mask asks for a view.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/handle.h"

namespace platform {

// A key that the program does not own and never closes: a predefined root, or a key owned by
// someone else (a RegistryKey's ref()).
class KeyRef {
 public:
  constexpr explicit KeyRef(std::uintptr_t raw) : raw_(raw) {}
  constexpr std::uintptr_t raw() const { return raw_; }

 private:
  std::uintptr_t raw_;
};

inline constexpr KeyRef hkeyLocalMachine{0x80000002};
inline constexpr KeyRef hkeyUsers{0x80000003};

struct RegistryKeyTag {
  static void close(std::uintptr_t raw) noexcept;
};
class RegistryKey : public UniqueHandle<RegistryKeyTag> {
 public:
  using UniqueHandle::UniqueHandle;
  KeyRef ref() const { return KeyRef(raw()); }
};

// Access masks.
inline constexpr std::uint32_t keyQueryValue = 0x0001;
inline constexpr std::uint32_t keySetValue = 0x0002;
inline constexpr std::uint32_t keyRead = 0x20019;
inline constexpr std::uint32_t keyWrite = 0x20006;
inline constexpr std::uint32_t keyWow64_64Key = 0x0100;

// Value types.
inline constexpr std::uint32_t regNone = 0;
inline constexpr std::uint32_t regSz = 1;
inline constexpr std::uint32_t regExpandSz = 2;
inline constexpr std::uint32_t regBinary = 3;
inline constexpr std::uint32_t regDword = 4;
inline constexpr std::uint32_t regLink = 6;
inline constexpr std::uint32_t regMultiSz = 7;
inline constexpr std::uint32_t regQword = 11;

// RegOpenKeyExW with options 0. A missing key is ERROR_FILE_NOT_FOUND.
base::Result<RegistryKey> openKey(KeyRef parent, std::string_view path, std::uint32_t access);
// RegOpenKeyExW with REG_OPTION_OPEN_LINK: when the last element of `path` is a registry link, the
// handle is on the link key itself, not on what it points to. Links on the way there are followed.
base::Result<RegistryKey> openKeyItself(KeyRef parent, std::string_view path, std::uint32_t access);
// The value that makes a key created as a link point elsewhere (REG_LINK, an NT key path).
inline constexpr std::string_view symbolicLinkValueName = "SymbolicLinkValue";

struct RegistryValue {
  std::uint32_t type = regNone;
  // The stored bytes as they are (UTF-16LE for string types).
  std::string data;
};
// RegQueryValueExW with a buffer grown until the data fits. An empty name is the default value.
base::Result<RegistryValue> queryValue(KeyRef key, std::string_view name);

struct RegistryValueInfo {
  std::uint32_t type = regNone;
  std::uint32_t size = 0;
};
// RegQueryValueExW without a data buffer: only type and size.
base::Result<RegistryValueInfo> queryValueInfo(KeyRef key, std::string_view name);

// Names of all direct subkeys in enumeration order (RegQueryInfoKeyW, RegEnumKeyExW until
// ERROR_NO_MORE_ITEMS).
base::Result<std::vector<std::string>> enumerateSubkeys(KeyRef key);

// What RegQueryInfoKeyW tells of a key, names counted in UTF-16 units without the terminator.
// Microsoft Learn ("RegQueryInfoKeyW function (winreg.h)") gives the longest names as the size of
// the key's longest subkey and value name, so a key whose longest value name is shorter than a
// name holds no value of that name.
struct KeyInfo {
  std::uint32_t subkeys = 0;
  std::uint32_t longestSubkeyName = 0;
  std::uint32_t values = 0;
  std::uint32_t longestValueName = 0;
};
// RegQueryInfoKeyW; the handle needs KEY_QUERY_VALUE.
base::Result<KeyInfo> queryKeyInfo(KeyRef key);

// RegDeleteKeyW: a key without subkeys, with its values. A link as the last element of `path` is
// followed; an empty `path` deletes the key of the handle itself, whatever its name now leads to.
base::Error deleteKey(KeyRef parent, std::string_view path);
// NtDeleteKey: the key of the handle itself, with its values, once it has no subkeys. The handle
// needs DELETE (keyDelete); no name is looked up again, so a link opened as itself goes as the
// link, and a key put in the place of the one held is not reached. Afterwards every handle to the
// key fails with ERROR_KEY_DELETED. A predefined root is no handle: ERROR_INVALID_HANDLE.
base::Error deleteOpenedKey(KeyRef key);
// RegDeleteValueW.
base::Error deleteValue(KeyRef key, std::string_view name);

// Keys renamed, and names that UTF-8 cannot carry. A subkey name may hold an unpaired surrogate;
// the UTF-8 forms above would turn it into U+FFFD and miss the key.

// The standard right to delete the object, which renaming a key needs on the whole subtree.
inline constexpr std::uint32_t keyDelete = 0x10000;
// RegRenameKey on the key of the handle itself (bound at the moment of use from the system
// directory). The handle needs KEY_WRITE; `newName` must not exist beside it. Fails with
// ERROR_PROC_NOT_FOUND (127) where the system has no RegRenameKey.
base::Error renameKey(KeyRef key, std::string_view newName);
// Names of all direct subkeys as stored, in enumeration order.
base::Result<std::vector<std::u16string>> enumerateSubkeyUnits(KeyRef key);
// The same for a key just queried: RegEnumKeyExW alone, until ERROR_NO_MORE_ITEMS, so that a
// subkey added since the query is listed too.
base::Result<std::vector<std::u16string>> enumerateSubkeyUnits(KeyRef key, const KeyInfo& info);
// openKeyItself for the single subkey `name` of `parent`, named in UTF-16 as stored.
base::Result<RegistryKey> openSubkeyItself(KeyRef parent, std::u16string_view name,
                                           std::uint32_t access);

// Typed reads on top of queryValue, the same on every backend.
// REG_DWORD of exactly 4 bytes or REG_QWORD of exactly 8; any other size fails with its own
// message, any other type with unexpectedValueType().
base::Result<std::uint64_t> queryInteger(KeyRef key, std::string_view name);
// REG_SZ or REG_EXPAND_SZ, environment references left as stored; any other type fails with
// unexpectedValueType().
base::Result<std::string> queryString(KeyRef key, std::string_view name);
base::Error unexpectedValueType();
bool isUnexpectedValueType(const base::Error& error);

}  // namespace platform
