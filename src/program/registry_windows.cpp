#include "program/registry_windows.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/pattern.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "platform/command_line.h"
#include "platform/constants.h"
#include "platform/hive_file.h"
#include "platform/system_folders.h"
#include "program/files_windows.h"

namespace program {
namespace {

using platform::KeyRef;

constexpr const char* profileListKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr std::uint32_t keyReadWrite = platform::keyRead | platform::keyWrite;

enum class Hives { all, unifiedProfiles, machine };

struct Item {
  Hives hives;
  const char* keyPath;
  const char* valueName;
  const char* wholeKey;
};

constexpr const char* runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* classesPrefix = "Software\\Classes\\";

constexpr std::array<Item, 7> catalogue = {{
    {Hives::all, runKey, "VelmorantRemoteStatus", ""},
    {Hives::all, "Software\\Classes\\ostrelremote\\shell\\open\\command", "",
     "Software\\Classes\\ostrelremote"},
    {Hives::unifiedProfiles, runKey, "VelmorantTechniker", ""},
    {Hives::unifiedProfiles,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmorant-Techniker",
     "UninstallString",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmorant-Techniker"},
    {Hives::unifiedProfiles, "Software\\Classes\\ostreltech\\shell\\open\\command", "",
     "Software\\Classes\\ostreltech"},
    {Hives::machine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev",
     "UninstallString",
     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev"},
    {Hives::machine,
     "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev",
     "UninstallString",
     "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Dizuza Davev"},
}};

// A platform failure named by the object it concerns, its code kept; the program's own messages
// name theirs already.
base::Error concerning(std::string_view object, base::Error error) {
  if (!error) return error;
  if (error.kind() != base::Error::Kind::windows && !platform::isUnexpectedValueType(error)) {
    return error;
  }
  return base::errorf("%s: %w", {object, error});
}

std::string keyObject(std::string_view path) {
  return "Registrierungsschlüssel " + std::string(path);
}

std::string valueObject(std::string_view path, std::string_view name) {
  return "Registrierungswert " + std::string(path) + "\\" +
         (name.empty() ? std::string("(Standard)") : std::string(name));
}

bool appliesTo(const Item& item, const Layout& layout, bool profile) {
  switch (item.hives) {
    case Hives::all:
      return true;
    case Hives::unifiedProfiles:
      return profile && layout.unified;
    case Hives::machine:
      return !profile;
  }
  return false;
}

base::Result<RegisteredCommand> readCommand(KeyRef key, std::string_view name) {
  auto value = platform::queryValue(key, name);
  if (!value) return value.error();
  if (value->type != platform::regSz && value->type != platform::regExpandSz) {
    return platform::unexpectedValueType();
  }
  return registeredCommand(value->data);
}

bool startsProductImage(const Layout& layout, const RegisteredCommand& command) {
  const auto program = registeredProgram(command);
  return program && layout.ownsImage(*program);
}

base::Error incomplete(std::string_view wholeKey) {
  return base::errorf("Unvollständiger Programmeintrag: %s", {wholeKey});
}

// Whether the key of this handle, opened as itself, is a registry link.
base::Result<bool> isLink(KeyRef key) {
  auto info = platform::queryValueInfo(key, platform::symbolicLinkValueName);
  if (!info) {
    if (base::isRegistryNotFound(info.error())) return false;
    return info.error();
  }
  return info->type == platform::regLink;
}

// One key of the tree being erased, held open until it is deleted or the walk gives up.
struct Level {
  platform::RegistryKey key;
  std::string path;
  std::vector<std::string> subkeys;
  std::size_t next = 0;
};

// Opens `name` below `parent` as itself and lists it; `absent` when it is not there.
base::Error descend(KeyRef parent, std::string_view name, std::string path,
                    std::vector<Level>& levels, bool& absent) {
  absent = false;
  auto key = platform::openKeyItself(parent, name, keyReadWrite);
  if (!key) {
    absent = base::isRegistryNotFound(key.error());
    return absent ? base::Error() : concerning(keyObject(path), key.error());
  }
  auto link = isLink(key->ref());
  if (!link) return concerning(keyObject(path), link.error());
  if (*link) {
    return base::errorf("Registrierungsverknüpfung wird nicht verfolgt und bleibt erhalten: %s",
                        {path});
  }
  auto subkeys = platform::enumerateSubkeys(key->ref());
  if (!subkeys) return concerning(keyObject(path), subkeys.error());
  levels.push_back(Level{std::move(*key), std::move(path), std::move(*subkeys), 0});
  return {};
}

// Closes the open keys innermost first.
void release(std::vector<Level>& levels) {
  while (!levels.empty()) levels.pop_back();
}

// One privately loaded hive file; the members close in reverse order: the hive's root (which
// unloads it), then the file that was examined.
struct LoadedHive {
  platform::FileHandle file;
  platform::RegistryKey root;
};

// The hive file `fileName` in the verified folder `folder` (the path `folderPath`), examined and
// loaded; no hive and no error when the file is missing. Messages name the profile folder.
base::Error loadHive(std::string_view profileFolder, const platform::FolderHandle& folder,
                     std::string_view folderPath, std::string_view fileName, LoadedHive& hive) {
  const std::string path = base::winpath::join({folderPath, fileName});
  auto information = platform::examine(folder, fileName);
  if (!information) {
    if (base::isFileNotFound(information.error())) return {};
    return concerning(path, information.error());
  }
  if (!information->isRegular()) {
    return base::errorf("umgeleitete Registrierungsdatei: %s", {profileFolder});
  }
  auto file = platform::openHiveFile(path);
  if (!file) return concerning(path, file.error());
  hive.file = std::move(*file);
  auto attributes = platform::hiveFileAttributes(hive.file);
  if (!attributes) return concerning(path, attributes.error());
  if ((*attributes & platform::fileAttributeReparsePoint) != 0) {
    return base::errorf("Profilregistrierung ist umgeleitet: %s", {profileFolder});
  }
  auto root = platform::loadAppKey(path, keyReadWrite);
  if (!root) {
    return base::errorf("Registrierung des abgemeldeten Profils %s: %w",
                        {base::winpath::lastElement(profileFolder), root.error()});
  }
  hive.root = std::move(*root);
  return {};
}

// The user's own classes as a hive of their own: the handlers without "Software\Classes\".
base::Error classRegistrations(const Layout& layout, KeyRef root) {
  std::vector<base::Error> failures;
  for (const Item& item : catalogue) {
    const std::string_view keyPath = item.keyPath;
    if (!appliesTo(item, layout, true) || !keyPath.starts_with(classesPrefix)) continue;
    const auto strip = [](std::string_view path) {
      return path.substr(std::string_view(classesPrefix).size());
    };
    failures.push_back(
        dropRegistration(layout, root, strip(keyPath), item.valueName, strip(item.wholeKey)));
  }
  return base::Error::join(std::move(failures));
}

// One profile of the profile list, by its SID.
base::Error cleanProfile(const Layout& layout, const platform::RegistryKey& profileList,
                         std::string_view sid) {
  {
    auto loaded = platform::openKey(platform::hkeyUsers, sid, keyReadWrite);
    if (loaded) return registrations(layout, loaded->ref(), true);
    if (!base::isRegistryNotFound(loaded.error())) {
      return concerning(keyObject("HKEY_USERS\\" + std::string(sid)), loaded.error());
    }
  }
  const std::string entry =
      "HKEY_LOCAL_MACHINE\\" + std::string(profileListKey) + "\\" + std::string(sid);
  std::string stored;
  {
    auto profile = platform::openKey(profileList.ref(), sid, platform::keyRead);
    if (!profile) return concerning(keyObject(entry), profile.error());
    auto path = platform::queryString(profile->ref(), "ProfileImagePath");
    if (!path) return concerning(valueObject(entry, "ProfileImagePath"), path.error());
    stored = std::move(*path);
  }
  auto folder = platform::expandEnvironmentStrings(stored);
  if (!folder) return concerning("Profilpfad " + stored, folder.error());
  if (folder->find_first_not_of(" \t\r\n\v\f") == std::string::npos) return {};
  return offlineHive(layout, *folder);
}

}  // namespace

RegisteredCommand registeredCommand(std::string_view data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                          (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  // Stored strings carry their terminator, sometimes more than one.
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  RegisteredCommand command;
  command.innerNul = units.find(u'\0') != std::u16string::npos;
  command.text = base::toUtf8(units);
  return command;
}

std::optional<std::string> registeredProgram(const RegisteredCommand& command) {
  if (command.text.empty() || command.innerNul) return std::nullopt;
  auto arguments = platform::splitCommandLine(command.text);
  if (!arguments || arguments->empty()) return std::nullopt;
  return std::move(arguments->front());
}

base::Error registrations(const Layout& layout, KeyRef root, bool profile) {
  std::vector<base::Error> failures;
  for (const Item& item : catalogue) {
    if (!appliesTo(item, layout, profile)) continue;
    failures.push_back(dropRegistration(layout, root, item.keyPath, item.valueName, item.wholeKey));
  }
  return base::Error::join(std::move(failures));
}

base::Error dropRegistration(const Layout& layout, KeyRef root, std::string_view keyPath,
                             std::string_view valueName, std::string_view wholeKey) {
  // The value alone goes through the very handle its command was read from.
  const std::uint32_t access =
      wholeKey.empty() ? platform::keyQueryValue | platform::keySetValue : platform::keyQueryValue;
  auto key = platform::openKey(root, keyPath, access);
  if (!key) {
    if (!base::isRegistryNotFound(key.error())) return concerning(keyObject(keyPath), key.error());
    if (wholeKey.empty() || wholeKey == keyPath) return {};
    auto whole = platform::openKey(root, wholeKey, platform::keyRead);
    if (!whole) {
      if (base::isRegistryNotFound(whole.error())) return {};
      return concerning(keyObject(wholeKey), whole.error());
    }
    return incomplete(wholeKey);
  }
  auto command = readCommand(key->ref(), valueName);
  if (!command) {
    if (!base::isRegistryNotFound(command.error())) {
      return concerning(valueObject(keyPath, valueName), command.error());
    }
    if (wholeKey.empty()) return {};
    return base::errorf("Unvollständiger Programmeintrag bleibt zur Prüfung: %s", {wholeKey});
  }
  if (!startsProductImage(layout, *command)) {
    return base::errorf("abweichendes registriertes Programm bleibt erhalten: %s", {keyPath});
  }
  if (!wholeKey.empty()) {
    key->reset();
    return eraseTree(root, wholeKey);
  }
  return concerning(valueObject(keyPath, valueName), platform::deleteValue(key->ref(), valueName));
}

base::Error eraseTree(KeyRef root, std::string_view path) {
  // An explicit stack: a tree may be as deep as the registry allows, whatever the thread's stack.
  std::vector<Level> levels;
  bool absent = false;
  if (auto failed = descend(root, path, std::string(path), levels, absent)) return failed;
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next < top.subkeys.size()) {
      const std::string& name = top.subkeys[top.next++];
      if (auto failed = descend(top.key.ref(), name, top.path + "\\" + name, levels, absent)) {
        release(levels);
        return failed;
      }
      continue;
    }
    // Deleted through the handle that was examined, never by a name that could be replaced since.
    auto failed = concerning(keyObject(top.path), platform::deleteKey(top.key.ref(), ""));
    levels.pop_back();
    if (failed) {
      release(levels);
      return failed;
    }
  }
  return {};
}

base::Error offlineHive(const Layout& layout, std::string_view profileFolder) {
  auto folder = directory(profileFolder);
  if (!folder) {
    if (base::isFileNotFound(folder.error())) return {};
    return concerning("Profilordner " + std::string(profileFolder), folder.error());
  }
  std::vector<base::Error> failures;
  {
    LoadedHive hive;
    auto failed = loadHive(profileFolder, *folder, profileFolder, "NTUSER.DAT", hive);
    if (!failed && hive.root) failed = registrations(layout, hive.root.ref(), true);
    failures.push_back(std::move(failed));
  }
  // Released before the next hive is loaded: one private hive at a time.
  const std::string classesPath =
      base::winpath::join({profileFolder, "AppData", "Local", "Microsoft", "Windows"});
  auto classesFolder = directory(classesPath);
  if (!classesFolder) {
    if (!base::isFileNotFound(classesFolder.error())) {
      failures.push_back(concerning("Ordner " + classesPath, classesFolder.error()));
    }
    return base::Error::join(std::move(failures));
  }
  {
    LoadedHive hive;
    auto failed = loadHive(profileFolder, *classesFolder, classesPath, "UsrClass.dat", hive);
    if (!failed && hive.root) failed = classRegistrations(layout, hive.root.ref());
    failures.push_back(std::move(failed));
  }
  return base::Error::join(std::move(failures));
}

base::Error cleanRegistry(const Layout& layout) {
  base::Error machine = registrations(layout, platform::hkeyLocalMachine, false);
  const std::string listObject = keyObject("HKEY_LOCAL_MACHINE\\" + std::string(profileListKey));
  auto profileList =
      platform::openKey(platform::hkeyLocalMachine, profileListKey, platform::keyRead);
  if (!profileList)
    return base::Error::join({concerning(listObject, profileList.error()), machine});
  auto sids = platform::enumerateSubkeys(profileList->ref());
  if (!sids) {
    profileList->reset();
    return base::Error::join({concerning(listObject, sids.error()), machine});
  }
  std::vector<base::Error> results{std::move(machine)};
  for (const auto& sid : *sids) {
    if (!base::patterns().profileSidPattern.matchesWhole(sid)) continue;
    results.push_back(cleanProfile(layout, *profileList, sid));
  }
  return base::Error::join(std::move(results));
}

}  // namespace program
