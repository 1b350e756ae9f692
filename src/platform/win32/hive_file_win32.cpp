#include <windows.h>

#include "platform/hive_file.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_error.h"

namespace platform {

base::Result<FileHandle> openHiveFile(std::string_view path) {
  auto widePath = win32::toWide(path);
  if (!widePath) return widePath.error();
  HANDLE file =
      CreateFileW(widePath->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return win32::lastError();
  return FileHandle(reinterpret_cast<std::uintptr_t>(file));
}

base::Result<std::uint32_t> hiveFileAttributes(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.raw()), &information)) {
    return win32::lastError();
  }
  return static_cast<std::uint32_t>(information.dwFileAttributes);
}

}  // namespace platform
