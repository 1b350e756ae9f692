// Known folders, the system directory and environment references on the simulated machine.
// SHGetKnownFolderPath names the folder as its subject ("FOLDERID_ProgramFiles"),
// ExpandEnvironmentStringsW the text to expand.

#include <mutex>

#include "base/utf.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/sim/calls.h"
#include "platform/system_folders.h"

namespace platform {
namespace {

const char* folderId(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::programFiles:
      return "FOLDERID_ProgramFiles";
    case KnownFolder::programFilesX86:
      return "FOLDERID_ProgramFilesX86";
    case KnownFolder::programData:
      return "FOLDERID_ProgramData";
    case KnownFolder::publicDesktop:
      return "FOLDERID_PublicDesktop";
    case KnownFolder::commonPrograms:
      return "FOLDERID_CommonPrograms";
    case KnownFolder::desktop:
      return "FOLDERID_Desktop";
    case KnownFolder::programs:
      return "FOLDERID_Programs";
  }
  return "FOLDERID_Unknown";
}

}  // namespace

base::Result<std::string> knownFolderPath(KnownFolder folder) {
  auto caller = sim::enterLocked("SHGetKnownFolderPath", folderId(folder));
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  auto path = state.folders.knownFolder(folder, caller->process->info.token.account);
  // An account without a profile on this machine has no folders of its own.
  if (!path) return windowsError(errorFileNotFound);
  return *path;
}

base::Result<std::string> systemDirectory() {
  auto caller = sim::enterLocked("GetSystemDirectoryW");
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  return state.folders.systemDirectory();
}

base::Result<std::string> expandEnvironmentStrings(std::string_view text) {
  if (auto wide = base::toUtf16(text); !wide) return wide.error();
  auto caller = sim::enterLocked("ExpandEnvironmentStringsW", text);
  if (!caller) return caller.error();
  sim::MachineState& state = *caller->state;
  const auto& info = caller->process->info;
  // A process started with an environment of its own expands with that one.
  return sim::expandReferences(text, info.environment
                                         ? *info.environment
                                         : state.folders.environmentFor(info.token.account));
}

}  // namespace platform
