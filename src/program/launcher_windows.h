#pragma once
// The launcher role: obtains administrator rights, runs the worker under the time limit, relays
// its output and shows the outcome.

#include <string>

#include "program/timings.h"

namespace program {

int launcherMain(const std::string& ownExecutable, const Timings& timings);

}  // namespace program
