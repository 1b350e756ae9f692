#include "platform/sim/power_shell_program.h"

#include "base/base64.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/self.h"

namespace sim {
namespace {

std::optional<std::string> decodedScript(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (!base::equalFold(arguments[i], "-EncodedCommand")) continue;
    auto bytes = base::decodeBase64(arguments[i + 1]);
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (std::size_t k = 0; k < bytes->size(); k += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[k]) |
                                     static_cast<unsigned char>((*bytes)[k + 1]) << 8);
    }
    return base::toUtf8(units);
  }
  return std::nullopt;
}

}  // namespace

ScriptedPowerShell::ScriptedPowerShell(PowerShellAnswer answer)
    : shared_(std::make_shared<Shared>()) {
  shared_->answer = std::move(answer);
}

Program ScriptedPowerShell::program() const {
  return [shared = shared_](const std::vector<std::string>& arguments) {
    const PowerShellAnswer& answer = shared->answer;
    PowerShellCall call{arguments, decodedScript(arguments), {}};
    // The script's first step: [Console]::InputEncoding and OutputEncoding become UTF-8, which
    // sets the code pages of whatever console PowerShell is attached to. Failing, it is a
    // terminating error.
    if (auto failed = platform::setConsoleCodePages({65001, 65001}); failed.failed()) {
      (void)platform::writeStandardError(failed.text() + "\r\n");
      return 1;
    }
    if (answer.readsInput) {
      for (;;) {
        std::string block = platform::readStandardInput(64 * 1024);
        if (block.empty()) break;
        call.input += block;
      }
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->calls.push_back(std::move(call));
    }
    if (!answer.standardOutput.empty()) (void)platform::writeStandardOutput(answer.standardOutput);
    if (!answer.standardError.empty()) (void)platform::writeStandardError(answer.standardError);
    if (answer.hangs) platform::sleepFor(std::chrono::hours(24 * 365));
    if (answer.pause.count() > 0) platform::sleepFor(answer.pause);
    if (answer.beforeExit) answer.beforeExit();
    return static_cast<int>(answer.exitCode);
  };
}

std::vector<PowerShellCall> ScriptedPowerShell::calls() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->calls;
}

}  // namespace sim
