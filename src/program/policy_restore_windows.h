#pragma once
// Undoing the Windows Update policy that the product wrote: a value is deleted only when the
// backup proves it did not exist before the product, the state names the mode that wrote it, the
// policy files and their folders are proven administrative, and it still holds exactly what the
// mode writes. Nothing is ever written or recreated.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "platform/registry.h"
#include "program/policy_files_windows.h"

namespace program {

inline constexpr const char* policyMutexName = "Global\\Velmorant.WindowsUpdatePolicy.v1";
inline constexpr const char* policyKeyPath =
    "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";
inline constexpr const char* policyJournalName = "windows-update-policy-pending.json";
inline constexpr const char* policyBackupName = "windows-update-policy-backup.json";
inline constexpr const char* policyStateName = "windows-update-policy-state.json";
// In the order every loop over them runs.
inline constexpr const char* policyValueNames[] = {"NoAutoUpdate", "AUOptions"};
inline constexpr std::chrono::milliseconds policyMutexWait{1500};

struct PolicyRead {
  RegValue value;
  // The record is meaningful only without an error.
  base::Error error;
};

// One policy value: absent (no key, or no value) is no error; a REG_DWORD of 4 bytes or a REG_QWORD
// of 8 bytes gives its number; any other type, or another length, fails with `Exists` true and
// `Kind` the type.
PolicyRead readPolicy(std::optional<platform::KeyRef> key, std::string_view name);

// The names whose values the product wrote and that still hold what it wrote, in list order; an
// error when the files do not prove what the product did.
base::Result<std::vector<std::string>> policyDeletions(std::int64_t stateVersion,
                                                       std::string_view mode,
                                                       const PolicyValues& expected,
                                                       const Snapshot& snapshot,
                                                       const PolicyValues& current);

// The policy folder below `programData` decides what happens; everything runs under the policy
// mutex, on the calling thread.
base::Error restorePolicy(std::string_view programData,
                          std::chrono::milliseconds mutexWait = policyMutexWait);

}  // namespace program
