#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "base/command_line.h"
#include "base/format.h"
#include "base/utf.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/sim/calls.h"
#include "platform/sim/lifecycle.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Exit code of a child ended because its context was done or its grace period ran out.
constexpr std::uint32_t terminatedExitCode = 1;
// What a child's input pipe holds before a write has to wait for the child to read.
constexpr std::size_t inputPipeCapacity = 64 * 1024;
// PROCESS_ALL_ACCESS, the rights of the handle that starting a child returns.
constexpr std::uint32_t processAllAccess = 0x1FFFFF;

base::Error checkTexts(const ChildOptions& options) {
  if (auto wide = base::toUtf16(options.program); !wide) return wide.error();
  for (const auto& argument : options.arguments) {
    if (auto wide = base::toUtf16(argument); !wide) return wide.error();
  }
  if (auto wide = base::toUtf16(options.workingDirectory);
      !wide && !options.workingDirectory.empty()) {
    return wide.error();
  }
  if (options.environment) {
    for (const auto& entry : *options.environment) {
      if (auto wide = base::toUtf16(entry); !wide) return wide.error();
    }
  }
  return {};
}

}  // namespace

// Everything but the thread and the subscription is guarded by the machine's lock.
struct Child::State {
  // Weak, so that a child nobody waits for keeps no machine alive; the copying task holds it.
  std::weak_ptr<sim::MachineState> machine;
  std::string program;
  std::uint32_t ownerId = 0;
  std::uint32_t processId = 0;
  std::chrono::nanoseconds waitDelay{};
  base::Writer* output = nullptr;
  // The pipe the copying task reads, and the owner's handle of its read end.
  std::optional<std::uint64_t> pipe;
  sim::HandleTable::Raw reader = 0;
  // The owner's handle of the child process, as CreateProcessW hands it out; open until waited.
  sim::HandleTable::Raw processHandle = 0;
  // The child's input pipe, and the bytes still to be written into it after the start.
  std::optional<std::uint64_t> inputPipe;
  std::string input;

  bool copyingFinished = true;
  base::Error writerError;
  std::optional<Clock::time_point> contextDoneAt;
  std::optional<base::Result<std::uint32_t>> outcome;

  std::thread copier;
  std::thread feeder;
  // Last: withdrawn first, while everything its action uses still exists.
  base::Context::Subscription subscription;

  void copyOutput(std::shared_ptr<sim::MachineState> state);
  void feedInput(std::shared_ptr<sim::MachineState> state);
  void contextDone();
  base::Result<std::uint32_t> waitLocked(sim::MachineState& state,
                                         std::unique_lock<std::mutex>& lock);
  base::Result<std::uint32_t> finish();
};

// The one task that hands the child's output to the writer, as the owner process. After a writer
// failure the rest is still read, so the child never blocks or fails on the pipe.
void Child::State::copyOutput(std::shared_ptr<sim::MachineState> state) {
  sim::Process* owner = nullptr;
  {
    std::lock_guard lock(state->mutex);
    owner = state->processes.find(ownerId);
  }
  sim::bindThread(state.get(), owner);
  std::unique_lock lock(state->mutex);
  for (;;) {
    const sim::Pipe* source = state->pipes.find(*pipe);
    state->changed.wait(lock, [&] {
      return source->readerClosed || !source->blocks.empty() || source->writers == 0;
    });
    if (source->readerClosed) break;
    if (auto block = state->pipes.read(*pipe)) {
      if (output == nullptr || writerError.failed()) continue;
      lock.unlock();
      auto written = output->write(*block);
      lock.lock();
      if (!written) {
        writerError = written.error();
      } else if (*written != block->size()) {
        writerError = base::errorf("nur ein Teil eines Ausgabeblocks wurde geschrieben", {});
      }
      continue;
    }
    break;  // every write end is closed and everything was read
  }
  copyingFinished = true;
  state->changed.notify_all();
  lock.unlock();
  sim::bindThread(nullptr, nullptr);
}

// Writes the input as the child reads it, then closes the write end. Ends early once the child
// has ended (its read end is then closed) or the owner has, so waiting for the child bounds it.
void Child::State::feedInput(std::shared_ptr<sim::MachineState> state) {
  sim::Process* owner = nullptr;
  {
    std::lock_guard lock(state->mutex);
    owner = state->processes.find(ownerId);
  }
  sim::bindThread(state.get(), owner);
  std::unique_lock lock(state->mutex);
  std::string_view rest = input;
  while (!rest.empty()) {
    const sim::Pipe* target = state->pipes.find(*inputPipe);
    state->changed.wait(lock, [&] {
      return owner->ended() || target->readerClosed || target->buffered < inputPipeCapacity;
    });
    if (owner->ended() || target->readerClosed) break;
    const auto count = std::min(rest.size(), inputPipeCapacity - target->buffered);
    (void)state->pipes.write(*inputPipe, rest.substr(0, count));
    rest.remove_prefix(count);
    state->changed.notify_all();
  }
  state->pipes.releaseWriter(*inputPipe);
  state->changed.notify_all();
  lock.unlock();
  sim::bindThread(nullptr, nullptr);
}

void Child::State::contextDone() {
  auto state = machine.lock();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  // The thread of an owner that has ended runs on here, but on Windows it would run no more: it
  // can terminate nothing.
  const sim::Process* owner = state->processes.find(ownerId);
  if (owner == nullptr || owner->ended()) return;
  if (!contextDoneAt) contextDoneAt = Clock::now();
  sim::endProcessLocked(*state, processId, terminatedExitCode, true);
}

base::Result<std::uint32_t> Child::State::waitLocked(sim::MachineState& state,
                                                     std::unique_lock<std::mutex>& lock) {
  const sim::Process& child = *state.processes.find(processId);
  const sim::Process& owner = *state.processes.find(ownerId);
  for (;;) {
    // The owner's thread outlives its termination; its waits end early.
    if (owner.ended()) return sim::processAbortedError();
    if (child.ended() && copyingFinished) break;
    std::optional<Clock::time_point> graceStart = contextDoneAt;
    if (child.ended() && (!graceStart || child.endedAt < *graceStart)) graceStart = child.endedAt;
    if (!graceStart) {
      state.changed.wait(lock);
      continue;
    }
    const auto graceEnd = *graceStart + waitDelay;
    if (Clock::now() < graceEnd) {
      state.changed.wait_until(lock, graceEnd);
      continue;
    }
    // The grace period has passed: whatever still holds the pipe open is cut off.
    sim::endProcessLocked(state, processId, terminatedExitCode, true);
    if (copyingFinished) break;
    state.pipes.closeReader(*pipe);
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return copyingFinished; });
    return base::errorf("Die Ausgabe von %s blieb nach dem Ende offen und wurde abgeschnitten",
                        {program});
  }
  if (writerError.failed()) {
    return base::errorf("Die Ausgabe von %s ging verloren: %w", {program, writerError});
  }
  return *child.info.exitCode;
}

base::Result<std::uint32_t> Child::State::finish() {
  if (outcome) return *outcome;
  auto state = machine.lock();
  if (!state) {
    if (copier.joinable()) copier.join();
    if (feeder.joinable()) feeder.join();
    outcome = base::Result<std::uint32_t>(sim::processAbortedError());
    return *outcome;
  }
  {
    std::unique_lock lock(state->mutex);
    outcome = waitLocked(*state, lock);
  }
  if (copier.joinable()) copier.join();
  if (feeder.joinable()) feeder.join();
  {
    std::lock_guard lock(state->mutex);
    if (reader != 0) sim::closeHandleLocked(*state, std::exchange(reader, 0));
    if (processHandle != 0) sim::closeHandleLocked(*state, std::exchange(processHandle, 0));
  }
  subscription = {};
  return *outcome;
}

base::Result<Child> Child::start(ChildOptions options) {
  if (options.context != nullptr && options.context->done()) {
    return base::errorf("%s wurde nicht gestartet: die Frist ist schon abgelaufen",
                        {options.program});
  }
  if (auto error = checkTexts(options); error.failed()) return error;
  auto commandLine = base::composeCommandLine(options.program, options.arguments);
  if (!commandLine) return commandLine.error();
  auto caller = sim::enter("CreateProcessW", options.program);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  sim::Process& parent = *caller->process;

  auto child = std::make_unique<State>();
  child->machine = state.weak_from_this();
  child->program = options.program;
  child->ownerId = parent.id();
  child->waitDelay = options.waitDelay;
  child->output = options.output;
  {
    std::lock_guard lock(state.mutex);
    if (parent.ended()) return sim::processAbortedError();
    // A program whose image file has been deleted cannot start, as on Windows.
    if (state.files.deletedAt(options.program)) return windowsError(errorFileNotFound);
    sim::Launch launch;
    launch.imagePath = options.program;
    launch.commandLine = std::move(*commandLine);
    launch.workingDirectory =
        options.workingDirectory.empty() ? parent.info.workingDirectory : options.workingDirectory;
    // The child runs with its parent's rights and in its parent's jobs, unless it breaks away
    // from them, which each of them must allow.
    launch.token = parent.info.token;
    if (options.breakawayFromJob) {
      for (const auto job : parent.info.jobs) {
        if ((state.jobs.limitFlags(job) & jobObjectLimitBreakawayOk) == 0) {
          return windowsError(errorAccessDenied);
        }
      }
    } else {
      launch.jobs = parent.info.jobs;
    }
    launch.parentId = parent.id();
    launch.hiddenWindow = options.hideWindow;
    // Process Creation Flags: with CREATE_NO_WINDOW a console program runs without a console
    // window, on a console of its own; without a console flag it shares its parent's.
    if (options.ownConsole) {
      launch.consoleId = state.consoles.create(false);
      launch.creationFlags |= platform::createNoWindow;
    } else {
      launch.consoleId = parent.info.consoleId;
    }
    if (options.breakawayFromJob) launch.creationFlags |= platform::createBreakawayFromJob;
    launch.windowStationVisible = parent.info.windowStationVisible;
    // Without an environment of its own the child inherits its parent's.
    launch.environment =
        options.environment ? std::move(options.environment) : parent.info.environment;
    if (options.standardInput) {
      // Written after the start, as the child reads it: an input larger than the pipe holds
      // must not block the start.
      child->inputPipe = state.pipes.create(1);
      child->input = std::move(*options.standardInput);
      launch.inputPipe = child->inputPipe;
    }
    if (options.shareStandardOutput) {
      launch.console = parent.info.console;
      launch.outputPipe = parent.outputPipe;
    } else if (options.output != nullptr) {
      child->pipe = state.pipes.create(0);
      child->reader = state.handles.open(sim::ObjectKind::pipeReader, parent.id(), *child->pipe);
      launch.outputPipe = child->pipe;
      child->copyingFinished = false;
    }
    auto launched = sim::launchLocked(state, std::move(launch));
    if (!launched) {
      if (child->reader != 0) sim::closeHandleLocked(state, child->reader);
      if (child->inputPipe) state.pipes.closeReader(*child->inputPipe);
      return launched.error();
    }
    child->processId = *launched;
    child->processHandle = state.handles.open(sim::ObjectKind::process, parent.id(),
                                              (std::uint64_t{processAllAccess} << 32) | *launched);
  }
  if (child->pipe) {
    child->copier = std::thread(&State::copyOutput, child.get(), state.shared_from_this());
  }
  if (child->inputPipe) {
    child->feeder = std::thread(&State::feedInput, child.get(), state.shared_from_this());
  }
  if (options.context != nullptr) {
    State* raw = child.get();
    child->subscription = options.context->onDone([raw] { raw->contextDone(); });
  }
  return Child(std::move(child));
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}

Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (state_) (void)state_->finish();
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (state_) (void)state_->finish();
}

std::uint32_t Child::processId() const { return state_->processId; }

base::Result<std::uint32_t> Child::wait() {
  if (state_->outcome) return *state_->outcome;
  if (auto entered = sim::enter("WaitForSingleObject", state_->program); !entered) {
    return entered.error();
  }
  return state_->finish();
}

base::Error Child::terminate(std::uint32_t exitCode) {
  auto caller = sim::enter("TerminateProcess", state_->program);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  {
    std::lock_guard lock(state.mutex);
    if (caller->process->ended()) return sim::processAbortedError();
    const sim::Process* child = state.processes.find(state_->processId);
    // As on Windows, a process that has ended cannot be terminated.
    if (child == nullptr || !child->ended()) {
      sim::endProcessLocked(state, state_->processId, exitCode, true);
      return {};
    }
  }
  return windowsError(errorAccessDenied);
}

}  // namespace platform
