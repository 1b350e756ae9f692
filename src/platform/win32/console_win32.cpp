#include <windows.h>

#include <algorithm>

#include "platform/self.h"
#include "platform/win32/pipes.h"
#include "platform/win32/windows_error.h"

namespace platform {
namespace {

base::Error writeStream(DWORD which, std::string_view bytes) {
  HANDLE stream = GetStdHandle(which);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return windowsError(errorInvalidHandle);
  return win32::writeAll(stream, bytes);
}

}  // namespace

std::string readStandardInput(std::size_t maxBytes) {
  std::string bytes;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  while (bytes.size() < maxBytes) {
    const auto wanted = static_cast<DWORD>(std::min(sizeof buffer, maxBytes - bytes.size()));
    DWORD got = 0;
    if (!ReadFile(input, buffer, wanted, &got, nullptr) || got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

bool standardOutputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

base::Error writeConsole(std::u16string_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  // Older consoles refuse very large single writes, so the text goes in pieces, never splitting
  // a surrogate pair between two of them.
  constexpr std::size_t pieceUnits = 8192;
  while (!text.empty()) {
    std::size_t units = std::min(text.size(), pieceUnits);
    if (units < text.size() && units > 1 && text[units - 1] >= 0xD800 && text[units - 1] < 0xDC00) {
      --units;
    }
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(units), &written, nullptr)) {
      return win32::lastError();
    }
    if (written == 0) return windowsError(errorBrokenPipe);
    text.remove_prefix(std::min<std::size_t>(written, text.size()));
  }
  return {};
}

base::Error writeStandardOutput(std::string_view bytes) {
  return writeStream(STD_OUTPUT_HANDLE, bytes);
}

base::Error writeStandardError(std::string_view bytes) {
  return writeStream(STD_ERROR_HANDLE, bytes);
}

}  // namespace platform
