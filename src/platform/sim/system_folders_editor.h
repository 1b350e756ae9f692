#pragma once
// A test's hands on where the simulated Windows keeps things: the machine-wide known folders, the
// system directory, the accounts with their profile folders (whose Desktop and Programs folders
// are the current account's known folders) and the machine's environment.
//
// A fresh machine has the folders of a Windows 10 installation on C:, the environment variables
// that refer to them, and one administrator account, S-1-5-21-1000-1000-1000-500, with the profile
// C:\Users\Benutzer; a process whose token names no account runs as that one.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_folders.h"

namespace sim {

struct MachineState;

inline constexpr const char* defaultAccountSid = "S-1-5-21-1000-1000-1000-500";

class SystemFoldersEditor {
 public:
  explicit SystemFoldersEditor(std::shared_ptr<MachineState> state);

  // One of the machine-wide folders (program files, program data, public desktop, common
  // programs); false for the per-account ones.
  bool setKnownFolder(platform::KnownFolder folder, std::string path);
  void setSystemDirectory(std::string path);

  // An account and its profile folder. Its Desktop is <profile>\Desktop and its Programs
  // <profile>\AppData\Roaming\Microsoft\Windows\Start Menu\Programs unless set otherwise.
  void addAccount(std::string sid, std::string profile);
  // A per-account folder set elsewhere (a Desktop moved to another drive); false for an unknown
  // account or a machine-wide folder.
  bool setAccountFolder(std::string_view sid, platform::KnownFolder folder, std::string path);
  // The account of processes whose token names none; false for an unknown account.
  bool setDefaultAccount(std::string_view sid);
  std::optional<std::string> profileOf(std::string_view sid) const;

  // The machine's environment, inherited by every process that was not given one. Names compare
  // without regard to letter case. USERPROFILE, APPDATA, LOCALAPPDATA, HOMEDRIVE and HOMEPATH come
  // from the process's account unless set here.
  void setEnvironment(std::string name, std::string value);
  void removeEnvironment(std::string_view name);
  std::optional<std::string> environment(std::string_view name) const;

 private:
  std::shared_ptr<MachineState> state_;
};

}  // namespace sim
