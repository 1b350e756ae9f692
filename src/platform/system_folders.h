#pragma once
// Where Windows keeps things: known folders, the system directory and environment references.

#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

enum class KnownFolder {
  programFiles,
  programFilesX86,
  programData,
  publicDesktop,
  commonPrograms,
  desktop,
  programs,
};

// SHGetKnownFolderPath with flags 0 and no token: the folder of the current account.
base::Result<std::string> knownFolderPath(KnownFolder folder);
// GetSystemDirectoryW.
base::Result<std::string> systemDirectory();
// ExpandEnvironmentStringsW.
base::Result<std::string> expandEnvironmentStrings(std::string_view text);

}  // namespace platform
