#pragma once
// The removal sequence: the stages in their fixed order on one layout, every stage error
// collected, and the worker's exit code.

#include "program/stages.h"
#include "program/timings.h"

namespace program {

inline constexpr const char* singleRunLockName = "Global\\Velmorant.StandaloneRemoval.v1";

// Exit codes: 0 removed (and confirmed, or nothing to confirm), 1 not started or incomplete,
// 3 removed but not confirmed, 4 refused by the theft-lock guard, 5 files wait for a restart.
int run(const Stages& stages, const Timings& timings);

// One whole line on standard output.
void printLine(std::string_view text);

}  // namespace program
