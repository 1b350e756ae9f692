#include <windows.h>

#include "platform/window_station.h"
#include "platform/win32/windows_error.h"

namespace platform {

base::Result<bool> windowStationVisible() {
  // A pseudo handle of sorts: it belongs to the process and must not be closed.
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr) return win32::lastError();
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    return win32::lastError();
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace platform
