// Privileges of a simulated process's token. The token of an elevated administrator or of
// LocalSystem holds the administrative privileges, disabled until enabled; the token of a caller
// without elevation holds only the few every user has. Faults: OpenProcessToken (no subject) and
// AdjustTokenPrivileges (the privilege's name as passed).

#include <array>
#include <mutex>

#include "base/unicode.h"
#include "platform/errors.h"
#include "platform/privilege.h"
#include "platform/sim/calls.h"

namespace platform {
namespace {

struct KnownPrivilege {
  std::string_view name;
  bool administrative;
};

constexpr std::array<KnownPrivilege, 6> knownPrivileges = {{
    {"SeChangeNotifyPrivilege", false},
    {"SeShutdownPrivilege", false},
    {"SeDebugPrivilege", true},
    {"SeBackupPrivilege", true},
    {"SeRestorePrivilege", true},
    {"SeTakeOwnershipPrivilege", true},
}};

// LookupPrivilegeValueW compares names without regard to letter case.
const KnownPrivilege* lookup(std::string_view name) {
  for (const auto& known : knownPrivileges) {
    if (base::equalFold(known.name, name)) return &known;
  }
  return nullptr;
}

}  // namespace

base::Error enablePrivilege(std::string_view name) {
  if (auto opened = sim::enter("OpenProcessToken"); !opened) return opened.error();
  const KnownPrivilege* privilege = lookup(name);
  if (privilege == nullptr) return windowsError(errorNoSuchPrivilege);
  auto caller = sim::enterLocked("AdjustTokenPrivileges", name);
  if (!caller) return caller.error();
  sim::Process& process = *caller->process;
  const bool held =
      !privilege->administrative || process.info.token.elevated || process.runsAsLocalSystem();
  if (!held) return windowsError(errorNotAllAssigned);
  if (!process.privilegeEnabled(privilege->name)) {
    process.enabledPrivileges.emplace_back(privilege->name);
  }
  return {};
}

}  // namespace platform
