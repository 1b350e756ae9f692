// One removal receipt through the real WinHTTP backend, for the Wine check:
//   receipt_probe.exe HOST PORT ENDPOINT TOKEN
// prints the outcome ("bestätigt" or the error's text), the first Windows code inside the error
// and the milliseconds the receipt took; exit code 0 when confirmed, 3 otherwise.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf.h"
#include "program/receipt_windows.h"

// The startup code of -municode calls this; declared for -Wmissing-declarations.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view arg(argv[i]);
    args.push_back(base::toUtf8(std::u16string(arg.begin(), arg.end())));
  }
  if (args.size() != 4) {
    std::fputs("usage: receipt_probe HOST PORT ENDPOINT TOKEN\n", stderr);
    return 2;
  }
  const program::ManagementServer server{args[0], args[0],
                                         static_cast<std::uint16_t>(std::stoi(args[1]))};
  const auto start = std::chrono::steady_clock::now();
  const base::Error error = program::receiptTo(server, args[2], args[3]);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const auto code = base::findWindowsCode(error);
  std::string inner;
  if (!error.children().empty()) inner = error.children()[0].text();
  std::printf("ergebnis: %s\ncode: %u\ninnen: %s\nms: %lld\n",
              error.failed() ? error.text().c_str() : "bestätigt", code ? *code : 0U, inner.c_str(),
              static_cast<long long>(elapsed.count()));
  return error.failed() ? 3 : 0;
}
