#include "program/registry_windows.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "platform/command_line.h"
#include "platform/constants.h"
#include "program/registry_objects_windows.h"

namespace program {
namespace {

using platform::KeyRef;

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

}  // namespace program
