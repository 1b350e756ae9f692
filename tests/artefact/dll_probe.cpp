// Loads bcrypt.dll the way named by its one argument and prints the file it was loaded from:
//   by-name    LoadLibraryW without any confinement (what a static import amounts to)
//   confined   after confineDllSearch, through SHA-256, also printing the digest of "abc"
//   full-path  as on Windows 7 without the loader update
// A planted bcrypt.dll that gets loaded ends the process with its own exit code first.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "artefact/refusing_loader_win32.h"
#include "platform/dll_search.h"
#include "platform/sha256.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"

namespace {

void printModulePath(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH * 4);
  const DWORD units = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::printf("%s\n", platform::win32::fromWide(std::wstring_view(buffer.data(), units)).c_str());
}

int confined() {
  if (platform::confineDllSearch() != platform::DllSearch::systemDirectory) return 3;
  auto hash = platform::Sha256::create();
  if (!hash) {
    std::printf("%s\n", hash.error().text().c_str());
    return 4;
  }
  if (auto error = hash->update("abc"); error.failed()) return 4;
  auto digest = hash->finish();
  if (!digest) return 4;
  for (const auto byte : *digest) std::printf("%02x", byte);
  std::printf("\n");
  printModulePath(GetModuleHandleW(L"bcrypt.dll"));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 2 ? argv[1] : L"";
  if (mode == L"by-name") {
    const HMODULE module = LoadLibraryW(L"bcrypt.dll");
    if (module == nullptr) return 4;
    printModulePath(module);
    return 0;
  }
  if (mode == L"confined") return confined();
  if (mode == L"full-path") {
    artefact::RefusingLoader refusing;
    const platform::win32::SystemLibrary library(refusing, L"bcrypt.dll");
    if (!library.loaded()) return 4;
    printModulePath(library.module());
    return 0;
  }
  return 2;
}
