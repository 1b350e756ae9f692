#pragma once
// The quick-support program's data in one user profile: claim files, settings files and log
// files, recognised by exact name rules (claims also by their content), then the folders that
// held them once they are empty.

#include <array>
#include <string_view>

#include "base/error.h"
#include "program/files_windows.h"

namespace program {

// The settings files of the quick-support program, compared without regard to letter case.
inline constexpr std::array<std::string_view, 5> configNames = {
    "Velmorant Zadazirorid.toml",           "Velmorant Zadazirorid2.toml",
    "Velmorant Zadazirorid_local.toml",     "Velmorant Zadazirorid_default.toml",
    "Velmorant Zadazirorid_lan_peers.toml",
};

// Removes the quick-support data of the profile folder `profileDir`; returns every failure
// joined. A profile without such data is clean.
base::Error cleanQuickSupport(std::string_view profileDir);
// The same, with every folder reached through `walk`.
base::Error cleanQuickSupport(FolderWalk& walk, std::string_view profileDir);

// Removes the folder `dir` when it is empty. A folder that still holds something, or that is
// gone, is no failure; a link or file where the folder was expected is, and stays untouched.
base::Error removeEmpty(std::string_view dir);
// The same, with the parent folder reached through `walk`, which holds it afterwards.
base::Error removeEmpty(FolderWalk& walk, std::string_view dir);

}  // namespace program
