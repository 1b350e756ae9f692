#pragma once
// Waiting for time to pass. Program code pauses through here rather than through the standard
// library, so that the simulated machine can end the pause early for a process it terminated.

#include <chrono>

namespace platform {

// Sleep on Windows; returns early only when the process is being terminated.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace platform
