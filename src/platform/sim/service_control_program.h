#pragma once
// sc.exe as a scripted system program: `sc stop NAME` sends the stop control to the service and
// prints what it did, the way the real program answers: it returns once the service has accepted
// the control, while the service is still stopping. Nothing else of sc.exe is modelled:
// other commands print a usage line and end with exit code 1.

#include <string>
#include <vector>

namespace sim {

struct MachineState;

int serviceControlMain(const std::vector<std::string>& arguments);

// Installs it at sim::serviceControlProgram (C:\Windows\System32\sc.exe).
void installServiceControlProgram(MachineState& state);

}  // namespace sim
