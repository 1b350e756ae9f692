#pragma once
// Whether anyone can see what the running process shows: the window station it belongs to.

#include "base/result.h"

namespace platform {

// GetProcessWindowStation, then GetUserObjectInformationW with UOI_FLAGS: whether WSF_VISIBLE is
// set. Only the interactive window station of a logged-on session has visible display surfaces;
// a service, a task that runs whether or not a user is logged on, or anything in session 0 has
// none, and a box it shows waits for an answer no one can give.
base::Result<bool> windowStationVisible();

}  // namespace platform
