#include "program/registry_windows.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "platform/command_line.h"
#include "platform/constants.h"
#include "program/registry_objects_windows.h"
#include "program/removal_marker_windows.h"

namespace program {
namespace {

using platform::KeyRef;

constexpr std::uint32_t keyReadWrite = platform::keyRead | platform::keyWrite;
// A key of a tree being erased: examined, listed and deleted through this one handle.
constexpr std::uint32_t keyErase = keyReadWrite | platform::keyDelete;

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

base::Result<RegisteredCommand> readCommand(KeyRef key, std::string_view name,
                                            platform::RegistryValue* raw = nullptr) {
  auto value = platform::queryValue(key, name);
  if (!value) return value.error();
  if (value->type != platform::regSz && value->type != platform::regExpandSz) {
    return platform::unexpectedValueType();
  }
  auto command = registeredCommand(value->data);
  if (raw != nullptr) *raw = std::move(*value);
  return command;
}

// The product's image that the command starts, cleaned; nothing when it starts anything else.
std::optional<std::string> productImage(const Layout& layout, const RegisteredCommand& command) {
  const auto program = registeredProgram(command);
  if (!program || !layout.ownsImage(*program)) return std::nullopt;
  return base::winpath::clean(*program);
}

base::Error incomplete(std::string_view wholeKey) {
  return base::errorf("Unvollständiger Programmeintrag: %s", {wholeKey});
}

base::Error foreign(std::string_view keyPath) {
  return base::errorf("abweichendes registriertes Programm bleibt erhalten: %s", {keyPath});
}

base::Error linkKept(std::string_view path) {
  return base::errorf("Registrierungsverknüpfung wird nicht verfolgt und bleibt erhalten: %s",
                      {path});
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

// The same for a key just queried: one whose values all have shorter names than the link's value
// holds none of that name, and only such a key is asked for the value.
base::Result<bool> isLink(KeyRef key, const platform::KeyInfo& info) {
  if (info.values == 0 || info.longestValueName < platform::symbolicLinkValueName.size()) {
    return false;
  }
  return isLink(key);
}

// A name as the user reads it: an unpaired surrogate, which no text can show, as "<U+D800>".
std::string displayName(std::u16string_view units) {
  std::string name;
  std::size_t from = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    const bool paired =
        unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    if (paired) {
      ++i;
      continue;
    }
    name += base::toUtf8(units.substr(from, i - from));
    constexpr std::string_view digits = "0123456789ABCDEF";
    name += "<U+";
    for (int shift = 12; shift >= 0; shift -= 4) name.push_back(digits[(unit >> shift) & 0xF]);
    name += ">";
    from = i + 1;
  }
  return name + base::toUtf8(units.substr(from));
}

// One key of the tree being erased, held open until it is deleted or the walk gives up. Names
// stay as the registry stores them, so that a name UTF-8 cannot carry still opens its key.
struct Level {
  platform::RegistryKey key;
  std::string path;
  std::vector<std::u16string> subkeys;
  std::size_t next = 0;
};

enum class LinkCheck { needed, done };

// Checks the key opened as itself (`path` in messages) and puts it onto the walk, listed only
// when the query shows subkeys.
base::Error enter(platform::RegistryKey key, std::string path, LinkCheck check,
                  std::vector<Level>& levels) {
  auto info = platform::queryKeyInfo(key.ref());
  if (!info) return concerning(keyObject(path), info.error());
  if (check == LinkCheck::needed) {
    auto link = isLink(key.ref(), *info);
    if (!link) return concerning(keyObject(path), link.error());
    if (*link) return linkKept(path);
  }
  std::vector<std::u16string> subkeys;
  if (info->subkeys > 0) {
    auto listed = platform::enumerateSubkeyUnits(key.ref(), *info);
    if (!listed) return concerning(keyObject(path), listed.error());
    subkeys = std::move(*listed);
  }
  levels.push_back(Level{std::move(key), std::move(path), std::move(subkeys), 0});
  return {};
}

// Opens the subkey `name` of `parent` as itself and enters it; one that is gone counts as erased.
base::Error descend(KeyRef parent, std::u16string_view name, std::string path,
                    std::vector<Level>& levels) {
  auto key = platform::openSubkeyItself(parent, name, keyErase);
  if (!key) {
    if (base::isRegistryNotFound(key.error())) return {};
    return concerning(keyObject(path), key.error());
  }
  return enter(std::move(*key), std::move(path), LinkCheck::needed, levels);
}

// Erases the tree of the opened key, deepest first, each key through the handle it was examined
// on, the opened key itself last. `check` is done when the caller found the key no link already;
// a key cannot become one later.
base::Error eraseOpened(platform::RegistryKey key, std::string path,
                        LinkCheck check = LinkCheck::needed) {
  // An explicit stack: a tree may be as deep as the registry allows, whatever the thread's stack.
  std::vector<Level> levels;
  if (auto failed = enter(std::move(key), std::move(path), check, levels); failed.failed()) {
    return failed;
  }
  while (!levels.empty()) {
    Level& top = levels.back();
    if (top.next < top.subkeys.size()) {
      const std::u16string& name = top.subkeys[top.next++];
      if (auto failed = descend(top.key.ref(), name, top.path + "\\" + displayName(name), levels);
          failed.failed()) {
        levels.clear();
        return failed;
      }
      continue;
    }
    // Deleted through the handle that was examined, never by a name that could be replaced since.
    auto failed = concerning(keyObject(top.path), platform::deleteOpenedKey(top.key.ref()));
    levels.pop_back();
    if (failed.failed()) {
      levels.clear();
      return failed;
    }
  }
  return {};
}

// The name a proven handler key takes before it is erased, "<handler>." and a removal marker: once
// renamed it registers nothing, and only this program makes such names, so a later run may erase
// what a failure left of it.
base::Result<std::string> markerName(std::string_view handler) {
  auto marker = removalMarker();
  if (!marker) return marker.error();
  return std::string(handler) + "." + *marker;
}

// A removal marker's hexadecimal digits.
constexpr std::size_t markerDigits = 32;

// The length of every marker name of the handler, in UTF-16 units (the names are ASCII).
std::size_t markerNameUnits(std::string_view handler) {
  return handler.size() + 1 + removalMarkerPrefix.size() + markerDigits;
}

bool isMarkerOf(std::string_view name, std::string_view handler) {
  const std::string prefix = std::string(handler) + "." + std::string(removalMarkerPrefix);
  if (name.size() != prefix.size() + markerDigits || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string besideKey(std::string_view key, std::string_view name) {
  const auto cut = key.rfind('\\');
  return cut == std::string_view::npos ? std::string(name)
                                       : std::string(key.substr(0, cut + 1)) + std::string(name);
}

// What an earlier run left of the catalogue's handlers under their marker names, erased without a
// command: a key of that name starts nothing. Only a listing of the handler's parent finds them,
// and a classes key holds thousands of subkeys, so each parent is opened and queried once per
// hive for all its handlers, and listed only when a subkey name is as long as a marker name; the
// listing stays valid, since a name of one handler's pattern never matches another's.
class LeftMarkers {
 public:
  explicit LeftMarkers(KeyRef root) : root_(root) {}

  base::Error erase(std::string_view handlerKey) {
    const auto cut = handlerKey.rfind('\\');
    const std::string_view parentPath =
        cut == std::string_view::npos ? std::string_view() : handlerKey.substr(0, cut);
    const std::string_view handler =
        cut == std::string_view::npos ? handlerKey : handlerKey.substr(cut + 1);
    Parent& parent = opened(parentPath);
    if (parent.failure.failed()) return parent.failure;
    if (!parent.key) return {};
    // A parent whose subkey names are all shorter than the handler's marker names holds none of
    // them: listing its other keys would find nothing.
    if (parent.info.longestSubkeyName < markerNameUnits(handler)) return {};
    if (!parent.names) {
      auto names = platform::enumerateSubkeyUnits(parent.key->ref(), parent.info);
      if (!names) return concerning(keyObject(parentPath), names.error());
      parent.names.emplace();
      // A name that UTF-8 cannot carry is no marker name either.
      for (const auto& units : *names) parent.names->push_back(base::toUtf8(units));
    }
    std::vector<base::Error> failures;
    for (const auto& name : *parent.names) {
      if (isMarkerOf(name, handler)) failures.push_back(eraseTree(parent.key->ref(), name));
    }
    return base::Error::join(std::move(failures));
  }

 private:
  struct Parent {
    std::string path;
    // Empty when the parent is missing: then nothing was left below it.
    std::optional<platform::RegistryKey> key;
    platform::KeyInfo info;
    std::optional<std::vector<std::string>> names;
    base::Error failure;
  };

  Parent& opened(std::string_view path) {
    for (auto& parent : parents_) {
      if (parent.path == path) return parent;
    }
    Parent& parent = parents_.emplace_back();
    parent.path = std::string(path);
    auto key = platform::openKey(root_, path, platform::keyRead);
    if (!key) {
      if (!base::isRegistryNotFound(key.error()))
        parent.failure = concerning(keyObject(path), key.error());
      return parent;
    }
    auto info = platform::queryKeyInfo(key->ref());
    if (!info) {
      parent.failure = concerning(keyObject(path), info.error());
      return parent;
    }
    parent.info = *info;
    parent.key = std::move(*key);
    return parent;
  }

  KeyRef root_;
  // Few: the catalogue's handlers share one parent in each kind of hive.
  std::vector<Parent> parents_;
};

// A handler of this kind of hive that an earlier run may have left under its marker name, also
// where the plan no longer looks for the handler itself: its marker no longer proves it.
bool leavesMarker(const Item& item, bool profile) {
  const bool hiveKind = item.hives == Hives::all || (item.hives == Hives::machine) != profile;
  return std::string_view(item.wholeKey) != item.keyPath && hiveKind;
}

RegistryOutcome stays(base::Error failure, std::string image, std::string registration,
                      bool unifiedOnly) {
  return {std::move(failure), {std::move(image), std::move(registration), unifiedOnly}};
}

// A call that failed on an entry of a readable hive before its command could be read: the entry
// may be the product's, so whatever could prove it stays with it. A verdict (a value of another
// type) proves nothing either way and is no such failure.
RegistryOutcome unread(base::Error failure, std::string registration, bool unifiedOnly) {
  if (!base::findWindowsCode(failure)) return failure;
  return stays(std::move(failure), {}, std::move(registration), unifiedOnly);
}

// A value alone (a Run value). Read without write access; once proven, the key is opened again
// with the right to delete, and the value goes only if it still reads as it was proven.
RegistryOutcome dropValue(const Layout& layout, KeyRef root, std::string_view keyPath,
                          std::string_view valueName, bool unifiedOnly) {
  const std::string value = valueObject(keyPath, valueName);
  const std::string registration = std::string(keyPath) + "\\" + std::string(valueName);
  platform::RegistryValue proven;
  std::string image;
  {
    auto key = platform::openKey(root, keyPath, platform::keyQueryValue);
    if (!key) {
      if (base::isRegistryNotFound(key.error())) return {};
      return unread(concerning(keyObject(keyPath), key.error()), registration, unifiedOnly);
    }
    auto command = readCommand(key->ref(), valueName, &proven);
    if (!command) {
      if (base::isRegistryNotFound(command.error())) return {};
      return unread(concerning(value, command.error()), registration, unifiedOnly);
    }
    auto owned = productImage(layout, *command);
    if (!owned) return foreign(keyPath);
    image = std::move(*owned);
  }
  auto key = platform::openKey(root, keyPath, platform::keyQueryValue | platform::keySetValue);
  if (!key) {
    if (base::isRegistryNotFound(key.error())) return concerning(keyObject(keyPath), key.error());
    return stays(concerning(keyObject(keyPath), key.error()), image, registration, unifiedOnly);
  }
  auto again = platform::queryValue(key->ref(), valueName);
  if (!again) {
    // A value that vanished in between is no longer there to stay.
    if (base::isRegistryNotFound(again.error())) return concerning(value, again.error());
    return stays(concerning(value, again.error()), image, registration, unifiedOnly);
  }
  if (again->type != proven.type || again->data != proven.data) {
    return base::errorf("Programmeintrag während der Prüfung geändert, bleibt erhalten: %s",
                        {registration});
  }
  if (auto failed = platform::deleteValue(key->ref(), valueName); failed.failed()) {
    if (base::isRegistryNotFound(failed)) return concerning(value, failed);
    return stays(concerning(value, failed), image, registration, unifiedOnly);
  }
  return {};
}

// A whole key (a URL handler above its command key, or an uninstall entry holding its command):
// opened once, as itself, and examined, renamed and erased through that one handle.
RegistryOutcome dropWholeKey(const Layout& layout, KeyRef root, std::string_view keyPath,
                             std::string_view valueName, std::string_view wholeKey,
                             bool unifiedOnly, LeftMarkers& markers) {
  const bool handler = wholeKey != keyPath;
  RegistryOutcome left;
  if (handler) left = markers.erase(wholeKey);
  const auto withLeft = [&left](RegistryOutcome outcome) {
    return RegistryOutcome::join({std::move(left), std::move(outcome)});
  };
  const std::string registration(wholeKey);
  // Microsoft Learn, "RegRenameKey function (winreg.h)": renaming takes KEY_WRITE on the handle
  // and DELETE on the subtree.
  auto whole = platform::openKeyItself(root, wholeKey, keyReadWrite | platform::keyDelete);
  if (!whole) {
    if (base::isRegistryNotFound(whole.error())) return left;
    return withLeft(
        unread(concerning(keyObject(wholeKey), whole.error()), registration, unifiedOnly));
  }
  auto link = isLink(whole->ref());
  if (!link) {
    return withLeft(
        unread(concerning(keyObject(wholeKey), link.error()), registration, unifiedOnly));
  }
  if (*link) return withLeft(linkKept(wholeKey));
  std::string image;
  {
    std::optional<platform::RegistryKey> commandKey;
    if (handler) {
      auto opened = platform::openKey(whole->ref(), keyPath.substr(wholeKey.size() + 1),
                                      platform::keyQueryValue);
      if (!opened) {
        if (base::isRegistryNotFound(opened.error())) return withLeft(incomplete(wholeKey));
        return withLeft(
            unread(concerning(keyObject(keyPath), opened.error()), registration, unifiedOnly));
      }
      commandKey = std::move(*opened);
    }
    auto command = readCommand(commandKey ? commandKey->ref() : whole->ref(), valueName);
    if (!command) {
      if (!base::isRegistryNotFound(command.error())) {
        return withLeft(unread(concerning(valueObject(keyPath, valueName), command.error()),
                               registration, unifiedOnly));
      }
      return withLeft(
          base::errorf("Unvollständiger Programmeintrag bleibt zur Prüfung: %s", {wholeKey}));
    }
    auto owned = productImage(layout, *command);
    if (!owned) return withLeft(foreign(keyPath));
    image = std::move(*owned);
  }
  if (handler) {
    auto marker = markerName(wholeKey.substr(wholeKey.rfind('\\') + 1));
    if (!marker) {
      return withLeft(
          stays(concerning(keyObject(wholeKey), marker.error()), image, registration, unifiedOnly));
    }
    auto renamed = platform::renameKey(whole->ref(), *marker);
    if (!renamed.failed()) {
      // Unregistered in one step: whatever stops the erase now, a later run finishes it.
      return withLeft(
          eraseOpened(std::move(*whole), besideKey(wholeKey, *marker), LinkCheck::done));
    }
    // Without RegRenameKey the handler is erased as it stands.
    if (!base::hasWindowsCode(renamed, platform::errorProcNotFound)) {
      return withLeft(
          stays(concerning(keyObject(wholeKey), renamed), image, registration, unifiedOnly));
    }
  }
  if (auto failed = eraseOpened(std::move(*whole), std::string(wholeKey), LinkCheck::done);
      failed.failed()) {
    return withLeft(stays(std::move(failed), image, registration, unifiedOnly));
  }
  return left;
}

RegistryOutcome dropItem(const Layout& layout, KeyRef root, std::string_view keyPath,
                         std::string_view valueName, std::string_view wholeKey, bool unifiedOnly,
                         LeftMarkers& markers) {
  if (wholeKey.empty()) return dropValue(layout, root, keyPath, valueName, unifiedOnly);
  return dropWholeKey(layout, root, keyPath, valueName, wholeKey, unifiedOnly, markers);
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

RegistryOutcome classRegistrations(const Layout& layout, KeyRef root) {
  std::vector<RegistryOutcome> outcomes;
  LeftMarkers markers(root);
  for (const Item& item : catalogue) {
    const std::string_view keyPath = item.keyPath;
    if (!keyPath.starts_with(classesPrefix)) continue;
    const auto strip = [](std::string_view path) {
      return path.substr(std::string_view(classesPrefix).size());
    };
    if (!appliesTo(item, layout, true)) {
      if (leavesMarker(item, true)) outcomes.push_back(markers.erase(strip(item.wholeKey)));
      continue;
    }
    outcomes.push_back(dropItem(layout, root, strip(keyPath), item.valueName, strip(item.wholeKey),
                                item.hives == Hives::unifiedProfiles, markers));
  }
  return RegistryOutcome::join(std::move(outcomes));
}

RegistryOutcome registrations(const Layout& layout, KeyRef root, bool profile) {
  std::vector<RegistryOutcome> outcomes;
  LeftMarkers markers(root);
  for (const Item& item : catalogue) {
    if (!appliesTo(item, layout, profile)) {
      if (leavesMarker(item, profile)) outcomes.push_back(markers.erase(item.wholeKey));
      continue;
    }
    outcomes.push_back(dropItem(layout, root, item.keyPath, item.valueName, item.wholeKey,
                                item.hives == Hives::unifiedProfiles, markers));
  }
  return RegistryOutcome::join(std::move(outcomes));
}

RegistryOutcome dropRegistration(const Layout& layout, KeyRef root, std::string_view keyPath,
                                 std::string_view valueName, std::string_view wholeKey,
                                 bool unifiedOnly) {
  LeftMarkers markers(root);
  return dropItem(layout, root, keyPath, valueName, wholeKey, unifiedOnly, markers);
}

base::Error eraseTree(KeyRef root, std::string_view path) {
  auto key = platform::openKeyItself(root, path, keyErase);
  if (!key) {
    if (base::isRegistryNotFound(key.error())) return {};
    return concerning(keyObject(path), key.error());
  }
  return eraseOpened(std::move(*key), std::string(path));
}

}  // namespace program
