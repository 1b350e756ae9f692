#pragma once
// What the conformance suite needs from the backend under test; one implementation per backend
// (environment_sim.cpp natively, environment_win32.cpp in the Windows build).

#include <string>

namespace conformance {

// Full Windows path of the test child program (tests/support/test_child.*), which the suite
// starts as a child process to observe pipes, exit codes, termination and jobs.
std::string testChildPath();

}  // namespace conformance
