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

// Facilities that a backend's machine may lack (Wine has no reparse points, no private hives, no
// command-line query of another process, only some of the extra service configuration levels, no
// query of a process's job, no image names by process id, and terminates an ended process without
// complaint). The reason to
// print when skipping, or empty when the facility is there.
enum class Facility {
  reparsePoints,
  privateHives,
  processCommandLine,
  serviceConfigurationLevels,
  jobQuery,
  endedProcessRefusesTermination,
  processIdImageNames,
};
std::string missing(Facility facility);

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
// A new, empty registry hive in the file at `path` (whose folder exists), not loaded afterwards;
// only where missing(Facility::privateHives) is empty.
bool createHiveFile(std::string_view path);

// Services.

// A new service of its own process, started on demand and stopped, whose configured command line
// (binary path) is exactly `commandLine`; its display name is its name. False when a service of
// that name exists already.
bool createService(std::string_view name, std::string_view commandLine);
// Deletes the service; also true when it was already gone. Like DeleteService, a service whose
// handles are still open elsewhere stays marked for deletion until they are closed.
bool removeService(std::string_view name);

// Volumes.

// The root ("X:\") of a drive letter that names no volume; empty when every letter is taken.
std::string unusedDriveRoot();

}  // namespace conformance
