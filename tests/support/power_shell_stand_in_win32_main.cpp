// A stand-in for Windows PowerShell in a Wine test prefix. It records how it was started, beside
// itself: "command-line.txt" (UTF-8), "environment.txt" (one variable a line), "cwd.txt",
// "stdin.bin" (the bytes read to the end) and "script.ps1" (the -EncodedCommand argument decoded,
// as UTF-8). It then answers as "mode.txt" beside it says: "exit 0", "exit 1" (issue lines on
// standard error first), "pause MS" (exit 0 after MS milliseconds) or "hang" (it writes a line to
// standard error, then writes the milliseconds since its start into "heartbeat.txt" every 100 ms
// until it is terminated).

#include <windows.h>

#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/utf.h"

namespace {

std::wstring folderOfThisProgram() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.rfind(L'\\') + 1);
}

void writeFile(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string readFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

std::string utf8(std::wstring_view wide) {
  return base::toUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string standardInput() {
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

std::string environmentLines() {
  std::string lines;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    lines += utf8(entry) + "\n";
  }
  FreeEnvironmentStringsW(block);
  return lines;
}

std::string decodedScript(int argc, wchar_t** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wstring_view(argv[i]) != L"-EncodedCommand") continue;
    auto bytes = base::decodeBase64(utf8(argv[i + 1]));
    if (!bytes || bytes->size() % 2 != 0) return {};
    std::u16string units;
    for (std::size_t k = 0; k < bytes->size(); k += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[k]) |
                                     static_cast<unsigned char>((*bytes)[k + 1]) << 8);
    }
    return base::toUtf8(units);
  }
  return {};
}

void writeError(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

}  // namespace

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  const ULONGLONG started = GetTickCount64();
  const std::wstring here = folderOfThisProgram();
  writeFile(here + L"command-line.txt", utf8(GetCommandLineW()));
  writeFile(here + L"environment.txt", environmentLines());
  std::wstring cwd(32768, L'\0');
  cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  writeFile(here + L"cwd.txt", utf8(cwd));
  writeFile(here + L"script.ps1", decodedScript(argc, argv));
  writeFile(here + L"stdin.bin", standardInput());

  const std::string mode = readFile(here + L"mode.txt");
  if (mode.rfind("exit 1", 0) == 0) {
    writeError(
        "Aufgabenplanung: Aufgabe noch registriert: Velmorant-Agent-Update\r\n"
        "Firewall: Ein anderes Programm verwendet denselben Regelnamen: Velmorant\r\n");
    return 1;
  }
  if (mode.rfind("pause ", 0) == 0) {
    Sleep(static_cast<DWORD>(std::stoul(mode.substr(6))));
    return 0;
  }
  if (mode.rfind("hang", 0) == 0) {
    writeError("Aufgabenplanung: noch nicht fertig\r\n");
    for (;;) {
      writeFile(here + L"heartbeat.txt", std::to_string(GetTickCount64() - started));
      Sleep(100);
    }
  }
  return 0;
}
