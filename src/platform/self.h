#pragma once
// The running process itself: its rights, its executable, its standard streams and its boxes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// Raw outcome of GetTokenInformation(TokenElevation) on the current process's token with a
// 4-byte buffer; the caller decides what counts as elevated.
struct TokenElevationQuery {
  base::Error error;
  std::uint32_t bytesReturned = 0;
  std::uint32_t value = 0;
};
TokenElevationQuery queryTokenElevation();
// Whether the current process runs with an elevated token; any failure counts as not elevated.
bool elevated();

// Full path of the running executable (GetModuleFileNameW).
base::Result<std::string> ownExecutablePath();

// ShellExecuteW with no window and no directory; returns the value the call returned (greater
// than 32 means success), or an error when the arguments cannot be passed at all.
base::Result<std::intptr_t> shellExecute(std::string_view verb, std::string_view file,
                                         std::int32_t showCommand);

std::uint32_t currentProcessId();

// The working directory of the running process (GetCurrentDirectoryW).
base::Result<std::string> currentDirectory();

// GetEnvironmentVariableW in the running process; nothing when the variable is not set.
std::optional<std::string> environmentVariable(std::string_view name);
// SetEnvironmentVariableW; without a value the variable is removed. Programs started afterwards,
// by CreateProcessW or ShellExecuteW, inherit the change.
base::Error setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value);

// Runs `body` on a new thread of the running process that nobody joins: one still running when
// the process ends ends with it. For work that may wait on something outside the program, such
// as a console.
base::Error startUnjoinedThread(std::function<void()> body);

// Reads standard input until its end, but at most `maxBytes`; a read error ends the reading.
std::string readStandardInput(std::size_t maxBytes);

// Whether standard output is a console (then text goes through writeConsole).
bool standardOutputIsConsole();
// WriteConsoleW of the whole text to the standard output console.
base::Error writeConsole(std::u16string_view text);
// The bytes unchanged to standard output, or to standard error.
base::Error writeStandardOutput(std::string_view bytes);
base::Error writeStandardError(std::string_view bytes);

// MessageBoxW without an owner window; the identifier of the button pressed, or 0 when the box
// could not be shown.
std::int32_t messageBox(std::string_view text, std::string_view title, std::uint32_t flags);

}  // namespace platform
