// Hive files loaded under HKU on the simulated machine, with the rules of Windows that no test
// here can show against Windows itself. RegLoadKeyW passes its checkpoint with the hive file's
// path as passed; RegUnLoadKeyW with the path of the file loaded under that name (the name is
// drawn at random, the file is the same in every run), or "HKU\name" when none is.

#include <mutex>

#include "base/utf.h"
#include "base/winpath.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/hive_mount.h"
#include "platform/privilege.h"
#include "platform/sim/calls.h"

namespace platform {
namespace {

// "RegLoadKeyW function (winreg.h)" and "RegUnLoadKeyW function (winreg.h)", Microsoft Learn:
// the calling process must have the SE_RESTORE_NAME and SE_BACKUP_NAME privileges; a token that
// holds them but has not enabled them fails with ERROR_PRIVILEGE_NOT_HELD.
bool mayLoad(const sim::Process& caller) {
  return caller.privilegeEnabled(backupPrivilege) && caller.privilegeEnabled(restorePrivilege);
}

// A key name of its own directly below HKU.
bool plainName(std::string_view name) {
  return !name.empty() && name.find('\\') == std::string_view::npos;
}

base::Error checkText(std::string_view text) {
  if (auto wide = base::toUtf16(text); !wide) return wide.error();
  return {};
}

std::string unloadSubject(std::string_view mountName) {
  auto caller = sim::currentCaller();
  if (caller) {
    sim::MachineState& state = *caller->state;
    std::lock_guard lock(state.mutex);
    if (auto hive = state.registry.mountedAs(mountName)) {
      const std::string path = state.registry.pathOf(*hive, state.files);
      if (!path.empty() && !path.starts_with("HKU")) return path;
    }
  }
  return "HKU\\" + std::string(mountName);
}

}  // namespace

base::Error loadUserHive(std::string_view mountName, std::string_view hiveFile) {
  if (auto failed = checkText(mountName); failed.failed()) return failed;
  if (auto failed = checkText(hiveFile); failed.failed()) return failed;
  auto caller = sim::enterLocked("RegLoadKeyW", hiveFile);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  if (!mayLoad(*caller->process)) return windowsError(errorPrivilegeNotHeld);
  if (!plainName(mountName)) return windowsError(errorInvalidParameter);
  if (!base::winpath::isDriveAbsolute(hiveFile)) return windowsError(errorPathNotFound);
  std::uint64_t file = 0;
  auto code = state.files.find(hiveFile, file);
  if (code == errorFileNotFound) {
    // "RegLoadKeyW function (winreg.h)": if the file does not exist, a file is created with the
    // specified name (Wine refuses with ERROR_FILE_NOT_FOUND instead).
    if (auto created = state.files.writeFile(hiveFile, "regf"); created != errorSuccess) {
      return windowsError(created);
    }
    code = state.files.find(hiveFile, file);
  }
  if (code != errorSuccess) return windowsError(code);
  const sim::FileEntry* entry = state.files.entry(file);
  // This machine follows no links, so a link stands for a file that cannot be opened.
  if (entry->directory || entry->isReparsePoint()) return windowsError(errorAccessDenied);
  auto hive = state.registry.hiveOfFile(file);
  if (!hive) {
    if (!entry->data.empty() && entry->data != "regf") return windowsError(errorBadDatabase);
    hive = state.registry.createHive(file);
  }
  // "Registry Hives", Microsoft Learn: a loaded hive's file is held by the system, so a second
  // load of it fails as any other open of it does.
  if (state.registry.mounted(*hive)) return windowsError(errorSharingViolation);
  // The key is created under HKU; one that exists already is a collision.
  if (state.registry.mountedAs(mountName)) return windowsError(errorAlreadyExists);
  (void)state.registry.mount(*hive, mountName, caller->process->id());
  return {};
}

base::Error unloadUserHive(std::string_view mountName) {
  if (auto failed = checkText(mountName); failed.failed()) return failed;
  auto caller = sim::enterLocked("RegUnLoadKeyW", unloadSubject(mountName));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  if (!mayLoad(*caller->process)) return windowsError(errorPrivilegeNotHeld);
  if (!plainName(mountName)) return windowsError(errorInvalidParameter);
  auto hive = state.registry.mountedAs(mountName);
  if (!hive) return windowsError(errorFileNotFound);
  // "BaseRegUnLoadKey (Opnum 23)", MS-RRP on Microsoft Learn: ERROR_ACCESS_DENIED while keys of
  // the hive are open, in whichever process.
  if (state.registry.hiveInUse(*hive)) return windowsError(errorAccessDenied);
  // The machine's own hives (.DEFAULT) are not unloaded.
  if (!state.registry.unmount(mountName)) return windowsError(errorAccessDenied);
  return {};
}

}  // namespace platform
