#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/system_folders.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

const KNOWNFOLDERID& folderId(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::programFiles:
      return FOLDERID_ProgramFiles;
    case KnownFolder::programFilesX86:
      return FOLDERID_ProgramFilesX86;
    case KnownFolder::programData:
      return FOLDERID_ProgramData;
    case KnownFolder::publicDesktop:
      return FOLDERID_PublicDesktop;
    case KnownFolder::commonPrograms:
      return FOLDERID_CommonPrograms;
    case KnownFolder::desktop:
      return FOLDERID_Desktop;
    case KnownFolder::programs:
      return FOLDERID_Programs;
  }
  return FOLDERID_ProgramFiles;
}

// Memory that the shell hands out and the caller frees, also after a failure.
class TaskMemory {
 public:
  TaskMemory() = default;
  ~TaskMemory() { CoTaskMemFree(text_); }
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;
  PWSTR* out() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  PWSTR text_ = nullptr;
};

}  // namespace

base::Result<std::string> knownFolderPath(KnownFolder folder) {
  TaskMemory path;
  if (auto error =
          win32::fromHResult(SHGetKnownFolderPath(folderId(folder), 0, nullptr, path.out()));
      error.failed()) {
    return error;
  }
  if (path.get() == nullptr) return windowsError(ERROR_PATH_NOT_FOUND);
  return win32::fromWide(path.get());
}

base::Result<std::string> systemDirectory() {
  // The first call tells the size with its terminator, the second fills the buffer.
  const UINT needed = GetSystemDirectoryW(nullptr, 0);
  if (needed == 0) return win32::lastError();
  std::wstring buffer(needed, L'\0');
  const UINT length = GetSystemDirectoryW(buffer.data(), needed);
  if (length == 0) return win32::lastError();
  if (length >= needed) return windowsError(ERROR_INSUFFICIENT_BUFFER);
  return win32::fromWide(std::wstring_view(buffer.data(), length));
}

base::Result<std::string> expandEnvironmentStrings(std::string_view text) {
  auto source = win32::toWide(text);
  if (!source) return source.error();
  DWORD size = ExpandEnvironmentStringsW(source->c_str(), nullptr, 0);
  // The environment can change between the calls; a result that no longer fits is asked again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (size == 0) return win32::lastError();
    std::wstring buffer(size, L'\0');
    const DWORD needed = ExpandEnvironmentStringsW(source->c_str(), buffer.data(), size);
    if (needed == 0) return win32::lastError();
    if (needed <= size) return win32::fromWide(std::wstring_view(buffer.data(), needed - 1));
    size = needed;
  }
  return windowsError(ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace platform
