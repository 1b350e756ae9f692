#pragma once
// Where the simulated Windows keeps things: the machine-wide known folders, the system directory,
// the accounts with their profile folders and per-account known folders, and the machine's
// environment. Only touched under the machine lock.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_folders.h"

namespace sim {

class SystemFolders {
 public:
  // The folders of a Windows 10 installation on C: and one administrator account.
  SystemFolders();

  static bool perAccount(platform::KnownFolder folder);

  bool setMachineFolder(platform::KnownFolder folder, std::string path);
  void setSystemDirectory(std::string path) { systemDirectory_ = std::move(path); }
  const std::string& systemDirectory() const { return systemDirectory_; }

  void addAccount(std::string sid, std::string profile);
  bool setAccountFolder(std::string_view sid, platform::KnownFolder folder, std::string path);
  bool setDefaultAccount(std::string_view sid);
  std::optional<std::string> profileOf(std::string_view sid) const;

  // The folder as SHGetKnownFolderPath gives it to a process of this account (empty: the default
  // account); nothing for an unknown account.
  std::optional<std::string> knownFolder(platform::KnownFolder folder,
                                         std::string_view account) const;

  void setEnvironment(std::string name, std::string value);
  void removeEnvironment(std::string_view name);
  std::optional<std::string> environment(std::string_view name) const;
  // What a process of this account inherits: the machine's variables, then those of the account's
  // profile that the machine does not set, as "NAME=value".
  std::vector<std::string> environmentFor(std::string_view account) const;

 private:
  struct Account {
    std::string profile;
    std::map<platform::KnownFolder, std::string> folders;
  };
  const Account* account(std::string_view sid) const;

  std::map<platform::KnownFolder, std::string> machineFolders_;
  std::map<std::string, Account, std::less<>> accounts_;
  std::string defaultAccount_;
  std::string systemDirectory_;
  // In the order they were set.
  std::vector<std::pair<std::string, std::string>> environment_;
};

// ExpandEnvironmentStringsW's rule: each %NAME% whose name is set (letter case ignored) is
// replaced by its value; every other percent sign, and references to names that are not set,
// stay as written.
std::string expandReferences(std::string_view text, const std::vector<std::string>& environment);

}  // namespace sim
