#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/win32/registry_key.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

// Present in every ntdll since Windows NT; the SDK headers we build with do not declare it.
extern "C" NTSTATUS NTAPI NtDeleteKey(HANDLE KeyHandle);

namespace platform {

static_assert(keyQueryValue == KEY_QUERY_VALUE);
static_assert(keySetValue == KEY_SET_VALUE);
static_assert(keyRead == KEY_READ);
static_assert(keyWrite == KEY_WRITE);
static_assert(keyWow64_64Key == KEY_WOW64_64KEY);
static_assert(keyDelete == DELETE);
static_assert(regNone == REG_NONE);
static_assert(regSz == REG_SZ);
static_assert(regExpandSz == REG_EXPAND_SZ);
static_assert(regBinary == REG_BINARY);
static_assert(regDword == REG_DWORD);
static_assert(regLink == REG_LINK);
static_assert(regMultiSz == REG_MULTI_SZ);
static_assert(regQword == REG_QWORD);

namespace {

using win32::fromStatus;
using win32::toHkey;

// Values are usually small; the buffer grows to the size the registry reports.
constexpr DWORD initialValueBuffer = 256;
// A key name has at most 255 characters.
constexpr DWORD maximumKeyName = 255;

base::Result<RegistryKey> openWithOptions(KeyRef parent, std::string_view path, DWORD options,
                                          std::uint32_t access) {
  auto widePath = win32::toWide(path);
  if (!widePath) return widePath.error();
  HKEY key = nullptr;
  if (auto error =
          fromStatus(RegOpenKeyExW(toHkey(parent), widePath->c_str(), options, access, &key));
      error.failed()) {
    return error;
  }
  return RegistryKey(reinterpret_cast<std::uintptr_t>(key));
}

}  // namespace

void RegistryKeyTag::close(std::uintptr_t raw) noexcept {
  RegCloseKey(reinterpret_cast<HKEY>(raw));
}

base::Result<RegistryKey> openKey(KeyRef parent, std::string_view path, std::uint32_t access) {
  return openWithOptions(parent, path, 0, access);
}

base::Result<RegistryKey> openKeyItself(KeyRef parent, std::string_view path,
                                        std::uint32_t access) {
  return openWithOptions(parent, path, REG_OPTION_OPEN_LINK, access);
}

base::Result<RegistryValue> queryValue(KeyRef key, std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  std::string data(initialValueBuffer, '\0');
  for (;;) {
    DWORD type = REG_NONE;
    auto size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExW(toHkey(key), wideName->c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_MORE_DATA) {
      // The value may have grown again since; never retry with a buffer that is not larger.
      data.resize(std::max<std::size_t>(size, data.size() * 2));
      continue;
    }
    if (auto error = fromStatus(status); error.failed()) return error;
    data.resize(size);
    return RegistryValue{type, std::move(data)};
  }
}

base::Result<RegistryValueInfo> queryValueInfo(KeyRef key, std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (auto error = fromStatus(
          RegQueryValueExW(toHkey(key), wideName->c_str(), nullptr, &type, nullptr, &size));
      error.failed()) {
    return error;
  }
  return RegistryValueInfo{type, size};
}

base::Result<std::vector<std::string>> enumerateSubkeys(KeyRef key) {
  auto units = enumerateSubkeyUnits(key);
  if (!units) return units.error();
  std::vector<std::string> names;
  names.reserve(units->size());
  for (const auto& name : *units) {
    names.push_back(win32::fromWide(std::wstring(name.begin(), name.end())));
  }
  return names;
}

base::Error deleteKey(KeyRef parent, std::string_view path) {
  auto widePath = win32::toWide(path);
  if (!widePath) return widePath.error();
  return fromStatus(RegDeleteKeyW(toHkey(parent), widePath->c_str()));
}

base::Error deleteOpenedKey(KeyRef key) {
  // Microsoft Learn, "ZwDeleteKey function (wdm.h)": it deletes the open key of the handle.
  // RegDeleteKeyW is documented for a subkey named below the handle, which is looked up anew.
  if (key.raw() == hkeyLocalMachine.raw() || key.raw() == hkeyUsers.raw()) {
    return fromStatus(ERROR_INVALID_HANDLE);
  }
  return win32::fromNtStatus(NtDeleteKey(toHkey(key)));
}

base::Error deleteValue(KeyRef key, std::string_view name) {
  auto wideName = win32::toWide(name);
  if (!wideName) return wideName.error();
  return fromStatus(RegDeleteValueW(toHkey(key), wideName->c_str()));
}

base::Error renameKey(KeyRef key, std::string_view newName) {
  auto wideName = win32::toWide(newName);
  if (!wideName) return wideName.error();
  const win32::SystemLibrary advapi(L"advapi32.dll");
  using RenameKey = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);
  RenameKey rename = nullptr;
  if (advapi.bind("RegRenameKey", rename).failed()) return fromStatus(ERROR_PROC_NOT_FOUND);
  // No subkey name: the key of the handle itself is renamed, whatever its name now leads to.
  return fromStatus(rename(toHkey(key), nullptr, wideName->c_str()));
}

base::Result<KeyInfo> queryKeyInfo(KeyRef key) {
  DWORD subkeys = 0;
  DWORD longestSubkey = 0;
  DWORD values = 0;
  DWORD longestValue = 0;
  if (auto error = fromStatus(RegQueryInfoKeyW(toHkey(key), nullptr, nullptr, nullptr, &subkeys,
                                               &longestSubkey, nullptr, &values, &longestValue,
                                               nullptr, nullptr, nullptr));
      error.failed()) {
    return error;
  }
  return KeyInfo{subkeys, longestSubkey, values, longestValue};
}

base::Result<std::vector<std::u16string>> enumerateSubkeyUnits(KeyRef key) {
  auto info = queryKeyInfo(key);
  if (!info) return info.error();
  return enumerateSubkeyUnits(key, *info);
}

base::Result<std::vector<std::u16string>> enumerateSubkeyUnits(KeyRef key, const KeyInfo& info) {
  std::vector<std::u16string> names;
  names.reserve(info.subkeys);
  std::wstring buffer(std::max<DWORD>(info.longestSubkeyName, maximumKeyName) + 1, L'\0');
  for (DWORD index = 0;;) {
    auto length = static_cast<DWORD>(buffer.size());
    const LSTATUS status = RegEnumKeyExW(toHkey(key), index, buffer.data(), &length, nullptr,
                                         nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return names;
    if (status == ERROR_MORE_DATA) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (auto error = fromStatus(status); error.failed()) return error;
    names.emplace_back(buffer.begin(), buffer.begin() + length);
    ++index;
  }
}

base::Result<RegistryKey> openSubkeyItself(KeyRef parent, std::u16string_view name,
                                           std::uint32_t access) {
  // One element, never a path: a name holding a separator could not have been listed.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos) {
    return fromStatus(ERROR_INVALID_PARAMETER);
  }
  const std::wstring wideName(name.begin(), name.end());
  HKEY key = nullptr;
  if (auto error = fromStatus(
          RegOpenKeyExW(toHkey(parent), wideName.c_str(), REG_OPTION_OPEN_LINK, access, &key));
      error.failed()) {
    return error;
  }
  return RegistryKey(reinterpret_cast<std::uintptr_t>(key));
}

}  // namespace platform
