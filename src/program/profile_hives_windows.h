#pragma once
// The registry cleanup stage: the machine hive, then every user profile's hive, signed in or not.

#include <string_view>

#include "base/error.h"
#include "program/files_windows.h"
#include "program/layout.h"
#include "program/registry_outcome.h"

namespace program {

// The machine hive, then every local, domain and cloud profile of the profile list: through
// HKEY_USERS when its hive is loaded, otherwise through its hive files. Every failure joined:
// hives that an earlier run left loaded and that do not unload first, then a failure of the
// profile list, then the machine hive's, then each profile's in list order; beside them the
// entries that stayed in a readable hive because a call failed on them.
RegistryOutcome cleanRegistry(const Layout& layout);

// What loading a signed-off user's hive needs: SeBackupPrivilege and SeRestorePrivilege enabled
// in this process's token, once per stage; the failure, naming the privilege, otherwise.
struct HiveLoading {
  base::Error privileges;
};
HiveLoading prepareHiveLoading();

// The hives of the signed-off profile in `profileFolder`: NTUSER.DAT, then the user's own classes
// in AppData\Local\Microsoft\Windows\UsrClass.dat, each examined, loaded under HKEY_USERS with a
// name of this program's own, examined again, cleaned and unloaded before the next. Missing
// folders or files are not reported; every other failure names the profile. The folders are
// reached through `walk`.
RegistryOutcome offlineHive(const Layout& layout, const HiveLoading& loading, FolderWalk& walk,
                            std::string_view profileFolder);

}  // namespace program
