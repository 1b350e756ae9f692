#pragma once
// What the conformance suite needs from the backend under test; one implementation per backend
// (environment_sim.cpp natively, environment_win32.cpp in the Windows build).
//
// The program never creates files or registry keys, so the fixture builders below do it for the
// tests: on Windows through plain Win32 calls, on the simulated machine through its editors. Paths
// are drive-absolute Windows paths ("C:\x\y"); registry paths are relative to a predefined key.
// Every builder returns false when it could not do what it was asked.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace conformance {

// Full Windows path of the test child program (tests/support/test_child.*), which the suite
// starts as a child process to observe pipes, exit codes, termination and jobs.
std::string testChildPath();

// Facilities that a backend's machine may lack (Wine has no reparse points, no privilege check
// on loading hives and does not hold a loaded hive's file, no command-line query of another
// process, only some of the extra service configuration levels, no query of a process's job, no
// image names by process id, terminates an ended process without complaint, and skips two
// registry checks). The reason to
// print when skipping, or empty when the facility is there.
enum class Facility {
  reparsePoints,
  hivePrivilegeCheck,
  loadedHiveFileHeld,
  unloadRefusedWhileKeyOpen,
  unloadedHiveWrittenBack,
  processCommandLine,
  serviceConfigurationLevels,
  jobQuery,
  endedProcessRefusesTermination,
  // Names with unpaired surrogates.
  unconvertibleNames,
  // An entry that a listing reports as a folder link while an open, even one that does not follow
  // links, reaches a plain folder: Wine's view of a Unix symbolic link. On Windows only an entry
  // swapped between the listing and the open shows this, which the simulated machine stages.
  listedLinkOpenedAsFolder,
  controlCExitCode,
  controlBreakEvent,
  fileSecurity,
  processIdImageNames,
  // RegQueryInfoKeyW refusing a handle without KEY_QUERY_VALUE.
  keyQueryAccessCheck,
  // NtDeleteKey refusing a handle whose key was deleted already (ERROR_KEY_DELETED).
  deletedKeyRefusesDeletion,
};
std::string missing(Facility facility);

// Consoles.

// Gives this test process a console when it has none (AllocConsole), so that a child can share
// it; empty when it has one now, else why not.
std::string ensureConsole();

// Files and folders.

// A new, empty folder for the running test (named after it), with no links on its path, on a
// volume whose root the test may open. Empty when it cannot be made.
std::string scratchFolder();
// Creates the folder and the missing folders above it.
bool createFolder(std::string_view path);
// A regular file holding exactly `bytes`, replacing an existing file; missing folders above it are
// created.
bool writeFile(std::string_view path, std::string_view bytes);
// Removes the file or folder and everything below it; a link goes as a link. Also true when the
// entry was already gone.
bool removeTree(std::string_view path);

// A file with these bytes whose path below `folder` is the UTF-16 units `relative` (elements
// separated by "\\", missing folders created), which need not convert to UTF-8; only where
// missing(Facility::unconvertibleNames) is empty.
bool writeFileNamed(std::string_view folder, std::u16string_view relative, std::string_view bytes);
// A further name (hard link) at `path` for the regular file `existing`.
bool createHardLink(std::string_view path, std::string_view existing);
// An entry at `path` that a listing reports as a link to the folder `target` and that opens as a
// plain folder; only where missing(Facility::listedLinkOpenedAsFolder) is empty. removeTree takes
// it away as a link while its target is there.
bool createLinkListedOpenedAsFolder(std::string_view path, std::string_view target);

// Reparse points, only where missing(Facility::reparsePoints) is empty.
bool createSymbolicLink(std::string_view path, std::string_view target, bool directory);
bool createJunction(std::string_view path, std::string_view target);
// Any other reparse point tag (such as a cloud-files placeholder) on a folder or a file.
bool createReparsePoint(std::string_view path, std::uint32_t tag, bool directory);

// Registry.

// A new, empty key below HKEY_LOCAL_MACHINE for the running test (named after it), as a path
// relative to HKEY_LOCAL_MACHINE. Empty when it cannot be made.
std::string scratchKey();
// Creates the key and the missing keys above it.
bool createKey(platform::KeyRef root, std::string_view path);
// Creates the subkey `name` of the existing key `path`, its name given as UTF-16 exactly as it is
// to be stored (an unpaired surrogate included).
bool createSubkeyNamed(platform::KeyRef root, std::string_view path, std::u16string_view name);
// Sets a value with exactly these bytes and this type (created with its key as needed).
bool setValue(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint32_t type, std::string_view data);
// REG_SZ / REG_EXPAND_SZ with the text as UTF-16LE and its terminating NUL.
bool setString(platform::KeyRef root, std::string_view path, std::string_view name,
               std::string_view text, std::uint32_t type = platform::regSz);
bool setDword(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint32_t value);
bool setQword(platform::KeyRef root, std::string_view path, std::string_view name,
              std::uint64_t value);
// The key with all its subkeys and values; also true when it was already gone.
bool removeKeyTree(platform::KeyRef root, std::string_view path);
// A registry link at `path` below HKEY_LOCAL_MACHINE (a new key) that leads to the key
// `targetPath`, also relative to HKEY_LOCAL_MACHINE; and the removal of such a link as itself,
// never of what it leads to.
bool createRegistryLink(std::string_view path, std::string_view targetPath);
bool removeRegistryLink(std::string_view path);
// The key `path` below `root` with its values and subkeys saved as a new hive file at `file`
// (whose folder exists), as RegSaveKeyW writes one; not loaded afterwards.
bool saveHive(platform::KeyRef root, std::string_view path, std::string_view file);

// Services.

// A new service of its own process, started on demand and stopped, whose configured command line
// (binary path) is exactly `commandLine`; its display name is its name. False when a service of
// that name exists already.
bool createService(std::string_view name, std::string_view commandLine);
// Deletes the service; also true when it was already gone. Like DeleteService, a service whose
// handles are still open elsewhere stays marked for deletion until they are closed.
bool removeService(std::string_view name);

// Window stations.

// Moves the running process to a new window station of its own until the object ends. Only the
// interactive window station of a session has visible display surfaces, so this one has none.
class OwnWindowStation {
 public:
  OwnWindowStation();
  ~OwnWindowStation();
  OwnWindowStation(const OwnWindowStation&) = delete;
  OwnWindowStation& operator=(const OwnWindowStation&) = delete;
  // Why the process could not be moved; empty once it is there.
  const std::string& failure() const { return failure_; }

 private:
  std::uintptr_t previous_ = 0;
  std::uintptr_t created_ = 0;
  std::string failure_;
};

// Volumes.

// The root ("X:\") of a drive letter that names no volume; empty when every letter is taken.
std::string unusedDriveRoot();

}  // namespace conformance
