#pragma once
// The worker role: proves it was started elevated by the program's own launcher, asks the user,
// ties every program it starts to its own lifetime, and runs the removal.

#include "base/error.h"
#include "program/stages.h"
#include "program/timings.h"

namespace program {

int workerMain(const Stages& stages, const Timings& timings);

// Puts the current process into a new job that kills its members when the last handle closes.
// On success the job handle stays open until the process ends.
base::Error containWorker();

}  // namespace program
