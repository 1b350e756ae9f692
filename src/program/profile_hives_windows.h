#pragma once
// The registry cleanup stage: the machine hive, then every user profile's hive, signed in or not.

#include <string_view>

#include "base/error.h"
#include "program/layout.h"
#include "program/registry_outcome.h"

namespace program {

// The machine hive, then every local, domain and cloud profile of the profile list: through
// HKEY_USERS when its hive is loaded, otherwise through its hive files. Every failure joined: a
// failure of the profile list first, then the machine hive's, then each profile's in list order;
// beside them the entries that stayed in a readable hive because a call failed on them.
RegistryOutcome cleanRegistry(const Layout& layout);

// The hives of the signed-off profile in `profileFolder`: NTUSER.DAT, then the user's own classes
// in AppData\Local\Microsoft\Windows\UsrClass.dat, each examined, loaded privately, cleaned and
// released before the next. Missing folders or files are not reported.
RegistryOutcome offlineHive(const Layout& layout, std::string_view profileFolder);

}  // namespace program
