#pragma once
// Every time limit and pause of the program in one place. The defaults are the program's fixed
// values; tests pass shorter ones so that they run in milliseconds.

#include <chrono>

namespace program {

using namespace std::chrono_literals;

struct Timings {
  // The worker's limit after its first output.
  std::chrono::nanoseconds workerTimeLimit = 100s;
  // How long the worker's output pipe may stay open after it exited or was cancelled.
  std::chrono::nanoseconds workerGrace = 2s;
  // Deadline of the scheduler and firewall cleanup script.
  std::chrono::nanoseconds scriptDeadline = 28s;
  // Pause between two file-removal tries.
  std::chrono::nanoseconds removalPause = 750ms;
  // How long each `sc.exe stop` may run before it is terminated.
  std::chrono::nanoseconds scStopDeadline = 2s;
  // How long the final check waits for the services to be gone, and how often it looks.
  std::chrono::nanoseconds serviceVerifyTimeout = 5s;
  std::chrono::nanoseconds serviceVerifyPoll = 200ms;
};

}  // namespace program
