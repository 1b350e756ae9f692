// The window station on the simulated machine: the calling process's own flag, through the
// checkpoint GetUserObjectInformationW. Microsoft Learn, "USEROBJECTFLAGS structure (winuser.h)":
// WSF_VISIBLE is set for a window station with visible display surfaces, which only the
// interactive one ("Window Stations") has.

#include <mutex>

#include "platform/sim/calls.h"
#include "platform/window_station.h"

namespace platform {

base::Result<bool> windowStationVisible() {
  auto caller = sim::enterLocked("GetUserObjectInformationW");
  if (!caller) return caller.error();
  return caller->process->info.windowStationVisible;
}

}  // namespace platform
