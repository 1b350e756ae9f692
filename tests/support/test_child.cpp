#include "support/test_child.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/child.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/constants.h"
#include "platform/job.h"
#include "platform/mutex.h"
#include "platform/restart_deletion.h"
#include "platform/self.h"
#include "platform/window_station.h"

namespace support {
namespace {

constexpr int usageExitCode = 99;
constexpr int failureExitCode = 98;

std::optional<std::uint32_t> parseNumber(const std::string& text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}

void sleepMilliseconds(std::uint32_t ms) { platform::sleepFor(std::chrono::milliseconds(ms)); }

void printLine(const std::string& line) { (void)platform::writeStandardOutput(line + "\n"); }

int fail(const std::string& what, const base::Error& error) {
  (void)platform::writeStandardError(what + ": " + error.text() + "\n");
  return failureExitCode;
}

// The commands and what is still left of the argument list.
class Commands {
 public:
  explicit Commands(const std::vector<std::string>& args) : args_(args) {}

  // The exit code once the process should end, nothing to go on with the next command.
  std::optional<int> runNext();
  bool done() const { return next_ >= args_.size(); }

 private:
  std::optional<std::string> take() {
    if (done()) return std::nullopt;
    return args_[next_++];
  }
  std::optional<std::uint32_t> takeNumber() {
    auto text = take();
    return text ? parseNumber(*text) : std::nullopt;
  }
  int usage(const std::string& command) {
    (void)platform::writeStandardError("test_child: bad command or argument: " + command + "\n");
    return usageExitCode;
  }
  std::optional<int> startGrandchild(std::uint32_t ms);
  std::optional<int> joinJob(std::uint32_t limitFlags);
  std::optional<int> startOutsideJob();

  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  // Kept until the last command has run.
  std::optional<platform::ConsoleInterruptsIgnored> interruptsIgnored_;
};

std::optional<int> Commands::startGrandchild(std::uint32_t ms) {
  auto self = platform::ownExecutablePath();
  if (!self) return fail("own path", self.error());
  platform::ChildOptions options;
  options.program = *self;
  options.arguments = {"sleep", std::to_string(ms)};
  options.shareStandardOutput = true;
  auto started = platform::Child::start(std::move(options));
  if (!started) return fail("grandchild", started.error());
  // Deliberately never waited for: it is meant to outlive this process.
  auto outliving = std::make_unique<platform::Child>(std::move(*started));
  (void)outliving.release();
  return std::nullopt;
}

std::optional<int> Commands::joinJob(std::uint32_t limitFlags) {
  auto job = platform::createJobObject();
  if (!job) return fail("job", job.error());
  if (auto error = platform::setJobExtendedLimits(*job, limitFlags); error.failed()) {
    return fail("job limits", error);
  }
  if (auto error = platform::assignCurrentProcessToJob(*job); error.failed())
    return fail("job assign", error);
  // Like the worker's job, it closes only when the process ends.
  (void)job->release();
  return std::nullopt;
}

std::optional<int> Commands::startOutsideJob() {
  auto self = platform::ownExecutablePath();
  if (!self) return fail("own path", self.error());
  platform::ChildOptions options;
  options.program = *self;
  options.arguments = {"breakaway"};
  options.shareStandardOutput = true;
  options.breakawayFromJob = true;
  auto started = platform::Child::start(std::move(options));
  if (!started) {
    printLine("start " + std::to_string(base::findWindowsCode(started.error()).value_or(0)));
    return std::nullopt;
  }
  if (auto ended = started->wait(); !ended) return fail("wait", ended.error());
  return std::nullopt;
}

std::optional<int> Commands::runNext() {
  const std::string command = *take();
  if (command == "out" || command == "err") {
    auto text = take();
    if (!text) return usage(command);
    if (command == "out") {
      (void)platform::writeStandardOutput(*text);
    } else {
      (void)platform::writeStandardError(*text);
    }
  } else if (command == "sleep") {
    auto ms = takeNumber();
    if (!ms) return usage(command);
    sleepMilliseconds(*ms);
  } else if (command == "read-stdin") {
    auto max = takeNumber();
    if (!max) return usage(command);
    (void)platform::writeStandardOutput(platform::readStandardInput(*max));
  } else if (command == "exit") {
    auto code = takeNumber();
    if (!code) return usage(command);
    return static_cast<int>(*code);
  } else if (command == "grandchild") {
    auto ms = takeNumber();
    if (!ms) return usage(command);
    return startGrandchild(*ms);
  } else if (command == "join-job") {
    return joinJob(platform::jobObjectLimitKillOnJobClose);
  } else if (command == "join-job-breakaway") {
    return joinJob(platform::jobObjectLimitKillOnJobClose | platform::jobObjectLimitBreakawayOk);
  } else if (command == "breakaway") {
    auto allowed = platform::jobAllowsBreakaway();
    if (!allowed) return fail("breakaway", allowed.error());
    printLine(*allowed ? "breakaway 1" : "breakaway 0");
  } else if (command == "start-outside-job") {
    return startOutsideJob();
  } else if (command == "getenv") {
    auto name = take();
    if (!name) return usage(command);
    printLine(platform::environmentVariable(*name).value_or("unset"));
  } else if (command == "mutex") {
    auto name = take();
    auto ms = takeNumber();
    if (!name || !ms) return usage(command);
    auto mutex = platform::createMutex(*name);
    if (!mutex) return fail("mutex", mutex.error());
    printLine(mutex->alreadyExists ? "mutex exists" : "mutex created");
    sleepMilliseconds(*ms);
  } else if (command == "elevation") {
    const auto query = platform::queryTokenElevation();
    const auto code =
        query.error.failed() ? base::findWindowsCode(query.error).value_or(0xFFFFFFFFu) : 0u;
    printLine("elevation " + std::to_string(code) + " " + std::to_string(query.bytesReturned) +
              " " + std::to_string(query.value));
  } else if (command == "cwd") {
    auto directory = platform::currentDirectory();
    if (!directory) return fail("cwd", directory.error());
    printLine(*directory);
  } else if (command == "pid") {
    printLine(std::to_string(platform::currentProcessId()));
  } else if (command == "window-station") {
    auto visible = platform::windowStationVisible();
    if (!visible) return fail("window-station", visible.error());
    printLine(*visible ? "window-station 1" : "window-station 0");
  } else if (command == "console") {
    printLine(platform::standardOutputIsConsole() ? "console 1" : "console 0");
  } else if (command == "code-page") {
    auto pages = platform::consoleCodePages();
    if (!pages) return fail("code-page", pages.error());
    printLine("code-page " + std::to_string(pages->input) + " " + std::to_string(pages->output));
  } else if (command == "set-code-page") {
    auto page = takeNumber();
    if (!page) return usage(command);
    if (auto error = platform::setConsoleCodePages({*page, *page}); error.failed()) {
      return fail("set-code-page", error);
    }
  } else if (command == "ignore-interrupts") {
    auto ignored = platform::ConsoleInterruptsIgnored::start();
    if (!ignored) return fail("ignore-interrupts", ignored.error());
    interruptsIgnored_.emplace(std::move(*ignored));
  } else if (command == "interrupt") {
    auto kind = take();
    if (!kind || (*kind != "c" && *kind != "break")) return usage(command);
    const auto event = *kind == "c" ? platform::ctrlCEvent : platform::ctrlBreakEvent;
    if (auto error = platform::sendConsoleControlEvent(event); error.failed())
      return fail("interrupt", error);
  } else if (command == "messagebox") {
    auto title = take();
    auto text = take();
    if (!title || !text) return usage(command);
    const auto answer = platform::messageBox(
        *text, *title, platform::mbOk | platform::mbIconInformation | platform::mbSetForeground);
    printLine("messagebox " + std::to_string(answer));
  } else if (command == "delete-at-restart") {
    auto path = take();
    if (!path) return usage(command);
    const auto error = platform::deleteAtRestart(*path);
    printLine("delete-at-restart " +
              std::to_string(error.failed() ? base::findWindowsCode(error).value_or(1) : 0));
  } else if (command == "restart-deletion-pending") {
    auto path = take();
    if (!path) return usage(command);
    const auto pending = platform::deletionAtRestartPending(*path);
    printLine(pending ? std::string("restart-deletion-pending ") + (*pending ? "1" : "0")
                      : "restart-deletion-pending error " +
                            std::to_string(base::findWindowsCode(pending.error()).value_or(1)));
  } else {
    return usage(command);
  }
  return std::nullopt;
}

}  // namespace

int testChildMain(const std::vector<std::string>& args) {
  Commands commands(args);
  while (!commands.done()) {
    if (auto exitCode = commands.runNext()) return *exitCode;
  }
  return 0;
}

}  // namespace support
