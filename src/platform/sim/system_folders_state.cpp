#include "platform/sim/system_folders_state.h"

#include <algorithm>

#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/sim/system_folders_editor.h"

namespace sim {
namespace {

using platform::KnownFolder;

// The Windows 10 defaults.
struct MachineVariable {
  const char* name;
  const char* value;
};
constexpr MachineVariable machineVariables[] = {
    {"ALLUSERSPROFILE", "C:\\ProgramData"},
    {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
    {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
    {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
    {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
    {"ProgramData", "C:\\ProgramData"},
    {"ProgramFiles", "C:\\Program Files"},
    {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramW6432", "C:\\Program Files"},
    {"PUBLIC", "C:\\Users\\Public"},
    {"SystemDrive", "C:"},
    {"SystemRoot", "C:\\Windows"},
    {"TEMP", "C:\\Windows\\TEMP"},
    {"TMP", "C:\\Windows\\TEMP"},
    {"windir", "C:\\Windows"},
};

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

SystemFolders::SystemFolders() : systemDirectory_("C:\\Windows\\System32") {
  machineFolders_ = {
      {KnownFolder::programFiles, "C:\\Program Files"},
      {KnownFolder::programFilesX86, "C:\\Program Files (x86)"},
      {KnownFolder::programData, "C:\\ProgramData"},
      {KnownFolder::publicDesktop, "C:\\Users\\Public\\Desktop"},
      {KnownFolder::commonPrograms, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
  };
  for (const auto& variable : machineVariables) setEnvironment(variable.name, variable.value);
  addAccount(defaultAccountSid, "C:\\Users\\Benutzer");
  defaultAccount_ = defaultAccountSid;
}

bool SystemFolders::perAccount(KnownFolder folder) {
  return folder == KnownFolder::desktop || folder == KnownFolder::programs;
}

bool SystemFolders::setMachineFolder(KnownFolder folder, std::string path) {
  if (perAccount(folder)) return false;
  machineFolders_[folder] = std::move(path);
  return true;
}

void SystemFolders::addAccount(std::string sid, std::string profile) {
  accounts_[std::move(sid)] = Account{std::move(profile), {}};
}

bool SystemFolders::setAccountFolder(std::string_view sid, KnownFolder folder, std::string path) {
  auto found = accounts_.find(sid);
  if (found == accounts_.end() || !perAccount(folder)) return false;
  found->second.folders[folder] = std::move(path);
  return true;
}

bool SystemFolders::setDefaultAccount(std::string_view sid) {
  if (!accounts_.contains(sid)) return false;
  defaultAccount_ = std::string(sid);
  return true;
}

const SystemFolders::Account* SystemFolders::account(std::string_view sid) const {
  auto found = accounts_.find(sid.empty() ? std::string_view(defaultAccount_) : sid);
  return found == accounts_.end() ? nullptr : &found->second;
}

std::optional<std::string> SystemFolders::profileOf(std::string_view sid) const {
  const Account* found = account(sid);
  if (found == nullptr) return std::nullopt;
  return found->profile;
}

std::optional<std::string> SystemFolders::knownFolder(KnownFolder folder,
                                                      std::string_view sid) const {
  if (!perAccount(folder)) {
    auto found = machineFolders_.find(folder);
    if (found == machineFolders_.end()) return std::nullopt;
    return found->second;
  }
  const Account* owner = account(sid);
  if (owner == nullptr) return std::nullopt;
  if (auto set = owner->folders.find(folder); set != owner->folders.end()) return set->second;
  if (folder == KnownFolder::desktop) return base::winpath::join({owner->profile, "Desktop"});
  return base::winpath::join(
      {owner->profile, "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"});
}

void SystemFolders::setEnvironment(std::string name, std::string value) {
  for (auto& [existing, old] : environment_) {
    if (base::equalFold(existing, name)) {
      old = std::move(value);
      return;
    }
  }
  environment_.emplace_back(std::move(name), std::move(value));
}

void SystemFolders::removeEnvironment(std::string_view name) {
  std::erase_if(environment_,
                [&](const auto& entry) { return base::equalFold(entry.first, name); });
}

std::optional<std::string> SystemFolders::environment(std::string_view name) const {
  for (const auto& [existing, value] : environment_) {
    if (base::equalFold(existing, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> SystemFolders::environmentFor(std::string_view sid) const {
  std::vector<std::string> result;
  for (const auto& [name, value] : environment_) result.push_back(name + "=" + value);
  const Account* owner = account(sid);
  if (owner == nullptr) return result;
  const std::string& profile = owner->profile;
  const std::string drive(base::winpath::volumeName(profile));
  const std::pair<const char*, std::string> fromProfile[] = {
      {"USERPROFILE", profile},
      {"APPDATA", base::winpath::join({profile, "AppData\\Roaming"})},
      {"LOCALAPPDATA", base::winpath::join({profile, "AppData\\Local"})},
      {"HOMEDRIVE", drive},
      {"HOMEPATH", profile.substr(drive.size())},
  };
  for (const auto& [name, value] : fromProfile) {
    // clang 14 cannot capture a structured binding.
    const std::string_view wanted = name;
    const bool set = std::any_of(result.begin(), result.end(), [&](const std::string& entry) {
      return base::equalFold(nameOf(entry), wanted);
    });
    if (!set) result.push_back(std::string(name) + "=" + value);
  }
  return result;
}

std::string expandReferences(std::string_view text, const std::vector<std::string>& environment) {
  std::string result;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto open = text.find('%', at);
    if (open == std::string_view::npos) break;
    const auto close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    result += text.substr(at, open - at);
    const auto name = text.substr(open + 1, close - open - 1);
    const std::string* value = nullptr;
    std::string found;
    if (!name.empty()) {
      for (const auto& entry : environment) {
        const auto separator = entry.find('=');
        // Windows keeps hidden per-drive entries such as "=C:=C:\x"; they have no name to match.
        if (separator == 0 || separator == std::string::npos) continue;
        if (base::equalFold(std::string_view(entry).substr(0, separator), name)) {
          found = entry.substr(separator + 1);
          value = &found;
          break;
        }
      }
    }
    if (value != nullptr) {
      result += *value;
      at = close + 1;
    } else {
      // The percent sign stays; the closing one may open the next reference.
      result += '%';
      result += name;
      at = close;
    }
  }
  result += text.substr(at);
  return result;
}

}  // namespace sim
