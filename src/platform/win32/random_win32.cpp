#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include "platform/random.h"
#include "platform/win32/system_library.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

// ProcessPrng cannot fail once bound (Windows 10 and later); it returns TRUE.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

base::Error fromBcrypt(std::span<std::uint8_t> bytes) {
  // bcrypt.dll is no KnownDLL: imported, it would be searched for beside the program first.
  win32::SystemLibrary bcrypt(L"bcrypt.dll");
  decltype(&BCryptGenRandom) genRandom = nullptr;
  if (auto error = bcrypt.bind("BCryptGenRandom", genRandom); error.failed()) return error;
  return win32::fromNtStatus(genRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace

base::Error randomBytes(std::span<std::uint8_t> bytes) {
  win32::SystemLibrary primitives(L"bcryptprimitives.dll");
  ProcessPrngFunction processPrng = nullptr;
  if (primitives.bind("ProcessPrng", processPrng).failed()) return fromBcrypt(bytes);
  if (!processPrng(bytes.data(), bytes.size())) return win32::lastError();
  return {};
}

}  // namespace platform
