// The confinement with Windows' own loader, and the load by full path that stands in for it on a
// Windows 7 without the loader update.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artefact/refusing_loader_win32.h"
#include "platform/dll_search.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide_text.h"

namespace {

std::wstring modulePath(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH * 4);
  const DWORD units = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), units);
}

std::wstring systemCopy(const wchar_t* name) {
  std::vector<wchar_t> buffer(MAX_PATH * 4);
  const UINT units = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  return std::wstring(buffer.data(), units) + L"\\" + name;
}

void expectSystemCopy(const platform::win32::SystemLibrary& library, const wchar_t* name) {
  ASSERT_TRUE(library.loaded());
  const std::wstring path = modulePath(library.module());
  EXPECT_EQ(CompareStringOrdinal(path.c_str(), -1, systemCopy(name).c_str(), -1, TRUE), CSTR_EQUAL)
      << "loaded from " << platform::win32::fromWide(path);
}

TEST(DllSearchWindows, LibrariesComeFromTheSystemDirectoryWithAndWithoutTheSearchFlags) {
  artefact::RefusingLoader refusing;
  expectSystemCopy(platform::win32::SystemLibrary(refusing, L"bcrypt.dll"), L"bcrypt.dll");

  EXPECT_EQ(platform::confineDllSearch(), platform::DllSearch::systemDirectory);
  const platform::win32::SystemLibrary byFlag(L"bcrypt.dll");
  expectSystemCopy(byFlag, L"bcrypt.dll");
  using OpenProvider = NTSTATUS(WINAPI*)(void**, const wchar_t*, const wchar_t*, ULONG);
  OpenProvider open = nullptr;
  EXPECT_TRUE(byFlag.bind("BCryptOpenAlgorithmProvider", open).ok());
  auto missing = byFlag.bind("NoSuchExport", open);
  EXPECT_NE(missing.text().find("NoSuchExport"), std::string::npos);
}

}  // namespace
