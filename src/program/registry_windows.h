#pragma once
// The registry cleanup: the product's autostart values, URL handlers and uninstall entries, in
// the machine hive and in every user profile's hive, signed in or not. An entry goes only when the
// command it registers starts one of the layout's images; anything else stays and is reported.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/registry.h"
#include "program/layout.h"
#include "program/registry_outcome.h"

namespace program {

// A registered command as stored. `innerNul`: the text goes on after a NUL character, so what a
// reader of the value sees depends on where it stops.
struct RegisteredCommand {
  std::string text;
  bool innerNul = false;
};

// The text of string value data (UTF-16LE, an odd last byte ignored) without its terminators;
// unpaired surrogates become U+FFFD.
RegisteredCommand registeredCommand(std::string_view data);

// The program a registered command starts: the first argument of its split. Nothing for an empty
// text (the shell would answer with the caller's own path), a text with an inner NUL, or a failed
// split.
std::optional<std::string> registeredProgram(const RegisteredCommand& command);

// The catalogue for one hive below `root`: items 1-2 everywhere, the technician's entries in
// profile hives of a unified installation, the uninstall entries in the machine hive only.
RegistryOutcome registrations(const Layout& layout, platform::KeyRef root, bool profile);

// One entry: the value `valueName` of `keyPath` names the command; `wholeKey`, when not empty, is
// the key that goes with everything below it once the command proves to be the product's. A
// value alone is read without write access and deleted only if it still reads as proven. A whole
// key is opened once as itself; a URL handler above its command is renamed to its marker name
// ("<name>.Velmorant-Entfernung-" and 32 hexadecimal digits) before it is erased, and what an
// earlier run left under such a name is erased without a command. `unifiedOnly`: the entry is
// looked for only with the unified-service marker planned. A proven entry that a failure leaves
// in place is reported as stayed.
RegistryOutcome dropRegistration(const Layout& layout, platform::KeyRef root,
                                 std::string_view keyPath, std::string_view valueName,
                                 std::string_view wholeKey, bool unifiedOnly = false);

// Deletes `path` below `root` with all its subkeys, deepest first, stopping at the first failure,
// each key through the handle it was examined on; subkey names are carried as stored, also those
// that UTF-8 cannot hold. Registry links are never followed: one found in the tree stays and is
// reported, and so does everything above it. Absent counts as deleted.
base::Error eraseTree(platform::KeyRef root, std::string_view path);

// The user's own classes, a hive of their own (UsrClass.dat): the catalogue's URL handlers that
// apply to a profile, their paths without "Software\Classes\".
RegistryOutcome classRegistrations(const Layout& layout, platform::KeyRef root);

}  // namespace program
