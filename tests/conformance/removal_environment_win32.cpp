// Holds through CreateFileW, as another program would open the entry.

#include <windows.h>

#include <string>

#include "base/utf.h"
#include "conformance/environment.h"
#include "conformance/removal_environment.h"

namespace conformance {

namespace {

std::wstring wide(std::string_view text) {
  auto converted = base::toUtf16(text);
  if (!converted) return {};
  return std::wstring(converted->begin(), converted->end());
}

}  // namespace

HeldOpen::HeldOpen(std::string_view path, bool shareDelete) {
  const std::wstring name = wide(path);
  if (name.empty()) return;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (shareDelete ? FILE_SHARE_DELETE : 0);
  // Backup semantics let a folder be opened too.
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) hold_ = reinterpret_cast<std::uintptr_t>(handle);
}

HeldOpen::~HeldOpen() { release(); }

void HeldOpen::release() {
  if (hold_ == 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(hold_)));
  hold_ = 0;
}

std::vector<std::string> deletionModels() { return {"native"}; }

bool useDeletionModel(std::string_view model) { return model == "native"; }

bool makeReadOnly(std::string_view path) {
  const std::wstring name = wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(name.c_str(), attributes | FILE_ATTRIBUTE_READONLY) != 0;
}

bool copyTestChild(std::string_view path) {
  const std::wstring target = wide(path);
  return !target.empty() && CopyFileW(wide(testChildPath()).c_str(), target.c_str(), FALSE) != 0;
}

}  // namespace conformance
