#pragma once
// The console this process is attached to: its control events (Ctrl+C, Ctrl+Break, the window
// being closed) and its code pages, which every process attached to it shares.

#include <cstdint>
#include <utility>

#include "base/result.h"

namespace platform {

// While it lives, Ctrl+C and Ctrl+Break no longer end this process (SetConsoleCtrlHandler with a
// handler that takes just those two). Closing the console window still ends it: the system ends
// every attached process then, whatever its handlers return.
class ConsoleInterruptsIgnored {
 public:
  static base::Result<ConsoleInterruptsIgnored> start();
  ConsoleInterruptsIgnored(ConsoleInterruptsIgnored&& other) noexcept
      : active_(std::exchange(other.active_, false)) {}
  ConsoleInterruptsIgnored& operator=(ConsoleInterruptsIgnored&&) = delete;
  ~ConsoleInterruptsIgnored();

 private:
  ConsoleInterruptsIgnored() = default;
  bool active_ = false;
};

// GenerateConsoleCtrlEvent for every process attached to this process's console (group 0),
// this one included: ctrlCEvent or ctrlBreakEvent.
base::Error sendConsoleControlEvent(std::uint32_t event);

struct ConsoleCodePages {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
};
// GetConsoleCP and GetConsoleOutputCP; an error when this process has no console.
base::Result<ConsoleCodePages> consoleCodePages();
// SetConsoleCP and SetConsoleOutputCP, as Windows PowerShell does when a script sets
// [Console]::InputEncoding and [Console]::OutputEncoding.
base::Error setConsoleCodePages(ConsoleCodePages pages);

}  // namespace platform
