#include <windows.h>

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "platform/child.h"
#include "platform/win32/child_input.h"
#include "platform/win32/output_copier.h"
#include "platform/win32/pipes.h"
#include "platform/win32/process_launch.h"
#include "platform/win32/windows_error.h"

namespace platform {

namespace {

// Exit code of a child ended because its context was done or its grace period ran out.
constexpr UINT terminatedExitCode = 1;
// How long a child that is ending or was terminated may take to be gone.
constexpr std::chrono::seconds endBound(5);

DWORD waitMilliseconds(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  return static_cast<DWORD>(std::clamp<long long>(ms, 0, INFINITE - 1));
}

// The child's standard input: the read end of a pipe whose write end gets the bytes after the
// start (an input larger than the pipe holds would otherwise block the start for ever); or the
// NUL device, which is at its end at once.
base::Result<win32::Pipe> inputFor(const std::optional<std::string>& bytes) {
  if (!bytes) {
    auto device = win32::openNulDevice(GENERIC_READ);
    if (!device) return device.error();
    return win32::Pipe{std::move(*device), {}};
  }
  auto pipe = win32::createPipe(0);
  if (!pipe) return pipe.error();
  if (auto error = win32::makeInheritable(pipe->read); error.failed()) return error;
  return pipe;
}

// An inheritable copy of one of this process's standard handles, or the NUL device without one.
base::Result<win32::KernelHandle> sharedStream(DWORD which) {
  HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return win32::openNulDevice(GENERIC_WRITE);
  return win32::duplicateInheritable(own);
}

}  // namespace

struct Child::State {
  std::string program;
  std::chrono::nanoseconds waitDelay{};
  win32::KernelHandle process;
  std::uint32_t processId = 0;
  // Set when the context is done, so that waiting also wakes for it.
  win32::KernelHandle contextDone;
  std::optional<win32::OutputCopier> copier;
  std::optional<win32::ChildInput> input;
  std::optional<base::Result<std::uint32_t>> outcome;
  // Last: withdrawn first, while the handles its action uses are still open.
  base::Context::Subscription subscription;
};

base::Result<Child> Child::start(ChildOptions options) {
  if (options.context != nullptr && options.context->done()) {
    return base::errorf("%s wurde nicht gestartet: der Vorgang ist bereits abgebrochen",
                        {options.program});
  }
  auto input = inputFor(options.standardInput);
  if (!input) return input.error();

  win32::KernelHandle output;
  win32::KernelHandle error;
  win32::KernelHandle outputRead;
  if (options.shareStandardOutput) {
    auto sharedOutput = sharedStream(STD_OUTPUT_HANDLE);
    if (!sharedOutput) return sharedOutput.error();
    auto sharedError = sharedStream(STD_ERROR_HANDLE);
    if (!sharedError) return sharedError.error();
    output = std::move(*sharedOutput);
    error = std::move(*sharedError);
  } else if (options.output != nullptr) {
    auto pipe = win32::createPipe(0);
    if (!pipe) return pipe.error();
    if (auto failed = win32::makeInheritable(pipe->write); failed.failed()) return failed;
    output = std::move(pipe->write);
    outputRead = std::move(pipe->read);
  } else {
    auto device = win32::openNulDevice(GENERIC_WRITE);
    if (!device) return device.error();
    output = std::move(*device);
  }

  win32::ChildStreams streams;
  streams.input = win32::native(input->read);
  streams.output = win32::native(output);
  streams.error = error ? win32::native(error) : streams.output;
  auto launched = win32::launchProcess(options, streams);
  if (!launched) return launched.error();
  // From here the child holds its own copies; ours must go, or the pipe never reaches its end.
  input->read.reset();
  output.reset();
  error.reset();

  auto state = std::make_unique<State>();
  state->program = options.program;
  state->waitDelay = options.waitDelay;
  state->process = std::move(launched->process);
  state->processId = launched->processId;
  if (outputRead) state->copier.emplace(std::move(outputRead), options.output);
  if (input->write)
    state->input.emplace(std::move(input->write), std::move(*options.standardInput));
  if (options.context != nullptr) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
      auto failed = win32::lastError();
      TerminateProcess(win32::native(state->process), terminatedExitCode);
      return failed;
    }
    state->contextDone = win32::KernelHandle(win32::toRaw(event));
    State* raw = state.get();
    state->subscription = options.context->onDone([raw] {
      SetEvent(win32::native(raw->contextDone));
      TerminateProcess(win32::native(raw->process), terminatedExitCode);
    });
  }
  return Child(std::move(state));
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}

Child::Child(Child&&) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (state_) (void)wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

Child::~Child() {
  if (state_) (void)wait();
}

std::uint32_t Child::processId() const { return state_->processId; }

base::Result<std::uint32_t> Child::wait() {
  State& state = *state_;
  if (state.outcome) return *state.outcome;

  HANDLE ends[2] = {win32::native(state.process), win32::native(state.contextDone)};
  const DWORD count = state.contextDone ? 2 : 1;
  base::Error failure;
  if (WaitForMultipleObjects(count, ends, FALSE, INFINITE) == WAIT_FAILED) {
    failure = win32::lastError();
    // A child that cannot be watched is not left running.
    TerminateProcess(win32::native(state.process), terminatedExitCode);
  }
  // The grace period: the output may still arrive for this long after the child ended.
  bool cutOff = false;
  if (state.copier && !state.copier->waitFinished(state.waitDelay)) {
    TerminateProcess(win32::native(state.process), terminatedExitCode);
    state.copier->cutOff();
    cutOff = true;
  }
  // The input ends with the child; only a process that inherited it from the child keeps it
  // open, and that is cut off after the same grace period.
  if (state.input && !state.input->waitFinished(state.waitDelay)) state.input->cutOff();
  // Termination takes effect at once but not synchronously, so even without a grace period the
  // end of a terminated child is awaited for a moment.
  const DWORD ended = WaitForSingleObject(
      win32::native(state.process),
      failure.failed()
          ? 0
          : waitMilliseconds(std::max<std::chrono::nanoseconds>(state.waitDelay, endBound)));
  state.subscription = {};

  DWORD exitCode = 0;
  if (!failure.failed() && ended == WAIT_FAILED) failure = win32::lastError();
  if (!failure.failed() && ended == WAIT_TIMEOUT) {
    failure = base::errorf("%s lief nach dem Beenden weiter", {state.program});
  }
  if (!failure.failed() && !GetExitCodeProcess(win32::native(state.process), &exitCode)) {
    failure = win32::lastError();
  }
  if (!failure.failed() && cutOff) {
    failure = base::errorf("Die Ausgabe von %s blieb nach dem Ende offen und wurde abgeschnitten",
                           {state.program});
  }
  if (!failure.failed() && state.input) {
    if (auto inputError = state.input->error(); inputError.failed()) {
      failure = base::errorf("Die Eingabe von %s ging verloren: %w", {state.program, inputError});
    }
  }
  if (!failure.failed() && state.copier) {
    if (auto copyError = state.copier->error(); copyError.failed()) {
      failure = base::errorf("Die Ausgabe von %s ging verloren: %w", {state.program, copyError});
    }
  }
  if (failure.failed()) {
    state.outcome = base::Result<std::uint32_t>(failure);
  } else {
    state.outcome = base::Result<std::uint32_t>(static_cast<std::uint32_t>(exitCode));
  }
  return *state.outcome;
}

base::Error Child::terminate(std::uint32_t exitCode) {
  if (!TerminateProcess(win32::native(state_->process), exitCode)) return win32::lastError();
  return {};
}

}  // namespace platform
