#pragma once
// A stand-in for the product's agent: it takes the policy mutex the way the agent does and holds
// it. Arguments: NAME MS [abandon]. It waits for the named mutex (up to 30 s), prints "held",
// keeps it for MS milliseconds and releases it; with "abandon" it ends while still owning it.
// Exit code 0 on success, 3 when the mutex was not obtained, 99 for wrong arguments.

#include <string>
#include <vector>

namespace support {

int policyAgentMain(const std::vector<std::string>& args);

}  // namespace support
