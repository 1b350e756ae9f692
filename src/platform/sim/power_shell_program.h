#pragma once
// Windows PowerShell as a scripted system program: it cannot run a script here, so it records
// how it was called (its arguments, the script decoded from -EncodedCommand and what it read on
// standard input) and answers the way a test chose: output on both streams, an exit code, a
// pause, or no end until it is terminated.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/program_registry.h"

namespace sim {

inline constexpr const char* powerShellProgram =
    "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

struct PowerShellAnswer {
  bool readsInput = true;
  std::string standardOutput{};
  std::string standardError{};
  // After the output: a pause, then this action, then the end with `exitCode`.
  std::chrono::nanoseconds pause{};
  std::function<void()> beforeExit{};
  std::uint32_t exitCode = 0;
  // Never ends by itself, after the output.
  bool hangs = false;
};

struct PowerShellCall {
  std::vector<std::string> arguments;
  // The UTF-16LE text of the -EncodedCommand argument as UTF-8; nothing when it is missing or
  // is no Base64 of UTF-16LE.
  std::optional<std::string> script;
  std::string input;
};

class ScriptedPowerShell {
 public:
  explicit ScriptedPowerShell(PowerShellAnswer answer);
  // The program to register at powerShellProgram; it shares this object's record.
  Program program() const;
  std::vector<PowerShellCall> calls() const;

 private:
  struct Shared {
    PowerShellAnswer answer;
    mutable std::mutex mutex;
    std::vector<PowerShellCall> calls;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace sim
