#pragma once
// How the Windows program ends when it fails in a way none of its code handles: an uncaught
// exception, std::terminate, abort() or a processor fault. Left to the runtime such an end gives
// exit code 3 (or the debugger's), which the launcher would read as a removal result, so every
// such end becomes exit code 1 instead. Windows build only: the simulated machine runs programs
// inside the test process.

namespace platform {

// Installs the terminate handler, the abort signal handler and the unhandled-exception filter;
// each ends the process at once with exit code 1 and writes nothing. Called first thing in wmain.
void endCrashesWithExitCodeOne();

}  // namespace platform
