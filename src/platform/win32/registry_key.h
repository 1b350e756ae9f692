#pragma once
// Registry keys at the Windows boundary.

#include <windows.h>

#include "platform/registry.h"

namespace platform::win32 {

// The predefined roots are small numbers that the SDK sign-extends to pointer width; every other
// key is an opened handle.
inline HKEY toHkey(KeyRef key) noexcept {
  if (key.raw() == hkeyLocalMachine.raw()) return HKEY_LOCAL_MACHINE;
  if (key.raw() == hkeyUsers.raw()) return HKEY_USERS;
  return reinterpret_cast<HKEY>(key.raw());
}

}  // namespace platform::win32
