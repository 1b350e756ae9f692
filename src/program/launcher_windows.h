#pragma once
// The launcher role: obtains administrator rights, runs the worker under the time limit, relays
// its output and shows the outcome. Unattended, for deployment tools: requires the rights from
// the start, asks no one, and ends with a closing line, a log and a deployment exit code.

#include <string>

#include "program/timings.h"

namespace program {

int launcherMain(const std::string& ownExecutable, const Timings& timings);
int unattendedLauncherMain(const std::string& ownExecutable, const Timings& timings);

}  // namespace program
