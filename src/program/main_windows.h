#pragma once
// The program's start: which role this process plays.

#include <string>
#include <vector>

#include "program/stages.h"
#include "program/timings.h"

namespace program {

// `arguments` are those after the program path. Returns the process exit code.
int programMain(const std::vector<std::string>& arguments);
int programMain(const std::vector<std::string>& arguments, const Stages& stages,
                const Timings& timings);

}  // namespace program
