#include "program/sid_windows.h"

#include "platform/security.h"

namespace program {

bool isAdminSID(std::string_view sid, bool admitTrustedInstaller) {
  if (platform::isWellKnownSid(sid, platform::WellKnownSid::builtinAdministrators)) return true;
  if (platform::isWellKnownSid(sid, platform::WellKnownSid::localSystem)) return true;
  if (!admitTrustedInstaller) return false;
  return platform::sidString(sid) == trustedInstallerSidString;
}

}  // namespace program
