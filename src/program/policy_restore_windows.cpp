#include "program/policy_restore_windows.h"

#include "base/format.h"
#include "base/winpath.h"
#include "platform/mutex_wait.h"
#include "program/admin_paths_windows.h"
#include "program/files_windows.h"
#include "program/policy_windows.h"

namespace program {
namespace {

constexpr std::uint32_t regTypeDword = platform::regDword;

std::uint64_t littleEndian(const std::string& data) {
  std::uint64_t value = 0;
  for (std::size_t i = data.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(data[i]);
  }
  return value;
}

const RegValue* entryFor(const PolicyValues& values, std::string_view name) {
  auto found = values.find(name);
  return found == values.end() ? nullptr : &found->second;
}

// What the mode writes for `name`: for "AUOptions" in mode "disabled" the backup's own entry,
// which the mode leaves as it was.
RegValue targetOf(std::string_view mode, std::string_view name, const RegValue& prior) {
  const bool noAutoUpdate = name == policyValueNames[0];
  if (mode == "disabled") return noAutoUpdate ? RegValue{true, regTypeDword, 1} : prior;
  return noAutoUpdate ? RegValue{true, regTypeDword, 0} : RegValue{true, regTypeDword, 2};
}

std::string valuePath(std::string_view name) {
  return base::format("HKLM\\%s\\%s", {policyKeyPath, name});
}

// Owned from a wait that obtained it until the function that waited returns; released on that
// same thread, then closed.
class HeldMutex {
 public:
  explicit HeldMutex(platform::MutexHandle handle) : handle_(std::move(handle)) {}
  ~HeldMutex() { (void)platform::releaseMutex(handle_); }
  HeldMutex(const HeldMutex&) = delete;
  HeldMutex& operator=(const HeldMutex&) = delete;

 private:
  platform::MutexHandle handle_;
};

struct PolicyFiles {
  std::optional<std::string> backup;
  std::optional<std::string> state;
};

// A not-found file is none; any other failure ends the restore.
base::Error readOptional(std::string_view folder, std::string_view name,
                         std::optional<std::string>& bytes) {
  auto read = readSmall(folder, name);
  if (read) {
    bytes = std::move(*read);
    return {};
  }
  if (base::isFileNotFound(read.error())) return {};
  return read.error();
}

base::Result<PolicyValues> currentValues(std::optional<platform::KeyRef> key) {
  PolicyValues current;
  for (const char* name : policyValueNames) {
    auto read = readPolicy(key, name);
    if (read.error.failed()) return base::errorf("%s: %w", {valuePath(name), read.error});
    current.emplace(name, read.value);
  }
  return current;
}

base::Error restoreOrphaned(std::string_view folder, const Snapshot& snapshot,
                            const PolicyValues& current) {
  if (snapshot.Version != 1 || snapshot.Values.size() != 2) {
    return base::Error::message("unvollständiger Richtlinienzustand");
  }
  for (const char* name : policyValueNames) {
    const RegValue* prior = entryFor(snapshot.Values, name);
    if (prior == nullptr || *prior != current.at(name)) {
      return base::Error::message("verwaiste Richtliniensicherung erfordert Prüfung");
    }
  }
  // Success lets the file pass remove the folder with the backup: prove it first.
  return verifyPolicyACL(folder, {policyBackupName});
}

base::Error deleteProven(platform::KeyRef key, const std::vector<std::string>& names,
                         const PolicyValues& current) {
  for (const std::string& name : names) {
    auto again = readPolicy(key, name);
    if (again.error.failed()) return base::errorf("%s: %w", {valuePath(name), again.error});
    // Somebody else has set it since: theirs now, left without a word.
    if (again.value != current.at(name)) continue;
    if (auto failed = platform::deleteValue(key, name);
        failed.failed() && !base::isRegistryNotFound(failed)) {
      return base::errorf("%s: %w", {valuePath(name), failed});
    }
    auto confirmed = readPolicy(key, name);
    if (confirmed.error.failed() || confirmed.value.Exists) {
      return base::errorf("Richtlinienwert %s konnte nicht bestätigt werden", {name});
    }
  }
  return {};
}

base::Error restoreUnderMutex(std::string_view folder) {
  std::optional<std::string> journal;
  if (auto failed = readOptional(folder, policyJournalName, journal); failed.failed())
    return failed;
  if (journal) return base::errorf("offenes Wiederherstellungsjournal in %s", {folder});
  PolicyFiles files;
  if (auto failed = readOptional(folder, policyBackupName, files.backup); failed.failed())
    return failed;
  if (auto failed = readOptional(folder, policyStateName, files.state); failed.failed())
    return failed;
  if (!files.backup && !files.state) return {};
  if (!files.backup) return base::Error::message("Originalzustand der lokalen Richtlinie fehlt");

  auto snapshot = decodeSnapshot(*files.backup);
  if (!snapshot) return base::Error::message("ungültige Richtliniensicherung");

  std::optional<platform::RegistryKey> opened;
  auto key = platform::openKey(platform::hkeyLocalMachine, policyKeyPath,
                               platform::keyQueryValue | platform::keySetValue);
  if (key) {
    opened = std::move(*key);
  } else if (!base::isRegistryNotFound(key.error())) {
    return base::errorf("HKLM\\%s: %w", {policyKeyPath, key.error()});
  }
  std::optional<platform::KeyRef> keyRef;
  if (opened) keyRef = opened->ref();

  auto current = currentValues(keyRef);
  if (!current) return current.error();
  if (!files.state) return restoreOrphaned(folder, *snapshot, *current);

  auto state = decodePolicyState(*files.state);
  if (!state) return base::Error::message("ungültiger lokaler Richtlinienstatus");
  auto deletions =
      policyDeletions(state->Version, state->Mode, state->Expected, *snapshot, *current);
  if (!deletions) return deletions.error();
  // Checked whatever is to be deleted: a success lets the file pass remove the folder with both
  // files, which must not go on contents that no administrator vouches for.
  if (auto failed = verifyPolicyACL(folder, {policyStateName, policyBackupName}); failed.failed())
    return failed;
  if (deletions->empty() || !keyRef) return {};
  return deleteProven(*keyRef, *deletions, *current);
}

}  // namespace

PolicyRead readPolicy(std::optional<platform::KeyRef> key, std::string_view name) {
  PolicyRead read;
  if (!key) return read;
  auto value = platform::queryValue(*key, name);
  if (!value) {
    if (base::isRegistryNotFound(value.error())) return read;
    read.value.Exists = true;
    read.error = value.error();
    return read;
  }
  read.value.Exists = true;
  read.value.Kind = value->type;
  if (value->type == platform::regDword) {
    if (value->data.size() != 4) {
      read.error = base::Error::message("DWORD value is not 4 bytes long");
    } else {
      read.value.Value = littleEndian(value->data);
    }
  } else if (value->type == platform::regQword) {
    if (value->data.size() != 8) {
      read.error = base::Error::message("QWORD value is not 8 bytes long");
    } else {
      read.value.Value = littleEndian(value->data);
    }
  } else {
    read.error = platform::unexpectedValueType();
  }
  return read;
}

base::Result<std::vector<std::string>> policyDeletions(std::int64_t stateVersion,
                                                       std::string_view mode,
                                                       const PolicyValues& expected,
                                                       const Snapshot& snapshot,
                                                       const PolicyValues& current) {
  if (snapshot.Version != 1 || snapshot.Values.size() != 2 ||
      (stateVersion != 1 && stateVersion != 2)) {
    return base::Error::message("unbekanntes Format der lokalen Richtliniensicherung");
  }
  if (mode != "disabled" && mode != "notify_before_download") {
    return base::Error::message("unbekannter verwalteter Update-Modus");
  }
  std::vector<std::string> names;
  for (const char* name : policyValueNames) {
    const RegValue* prior = entryFor(snapshot.Values, name);
    if (prior == nullptr) return base::Error::message("unvollständiger Originalzustand");
    const RegValue target = targetOf(mode, name, *prior);
    if (stateVersion == 2) {
      const RegValue* written = entryFor(expected, name);
      if (written == nullptr || *written != target) {
        return base::Error::message("abweichender gespeicherter Richtlinien-Fingerabdruck");
      }
    }
    if (prior->Exists) {
      if (!target.Exists || target != *prior) {
        return base::Error::message("früherer Fremdwert erfordert eine manuelle Prüfung");
      }
      continue;
    }
    if (!target.Exists) continue;
    // A current value that differs was set by somebody else since.
    const RegValue* now = entryFor(current, name);
    if (now != nullptr && *now == target) names.emplace_back(name);
  }
  return names;
}

base::Error restorePolicy(std::string_view programData, std::chrono::milliseconds mutexWait) {
  const std::string folder = base::winpath::join({programData, "Velmorant", "update-policy"});
  auto listing = entries(folder);
  if (listing.error.failed()) return listing.error;
  if (listing.entries.empty()) return {};

  auto mutex = platform::openMutexForWaiting(policyMutexName);
  if (!mutex) return base::errorf("%s: %w", {policyMutexName, mutex.error()});
  auto waited = platform::waitForMutex(mutex->handle, mutexWait);
  if (!waited) return base::errorf("%s: %w", {policyMutexName, waited.error()});
  if (*waited == platform::MutexWait::timedOut) {
    return base::Error::message("Richtliniensicherung ist noch in Benutzung");
  }
  HeldMutex held(std::move(mutex->handle));
  return restoreUnderMutex(folder);
}

}  // namespace program
