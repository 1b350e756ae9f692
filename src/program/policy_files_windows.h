#pragma once
// The product's Windows Update policy files: the backup of the values as they were before the
// product ("windows-update-policy-backup.json") and the record of the mode it applied
// ("windows-update-policy-state.json").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace program {

// One remembered or observed policy value.
struct RegValue {
  bool Exists = false;
  // The registry type number; 0 when absent.
  std::uint32_t Kind = 0;
  // The number of a REG_DWORD or REG_QWORD value; 0 otherwise.
  std::uint64_t Value = 0;

  bool operator==(const RegValue&) const = default;
};

using PolicyValues = std::map<std::string, RegValue, std::less<>>;

struct Snapshot {
  std::int64_t Version = 0;
  PolicyValues Values;
};

struct PolicyState {
  std::int64_t Version = 0;
  std::string Mode;
  PolicyValues Expected;
};

// Deeper documents are refused whole: nothing about the policy needs more than three levels.
inline constexpr int policyNestingLimit = 16;

// One JSON object each. Member names match ignoring letter case; other members are ignored; a
// missing or null member leaves its field at zero. Nothing when the file is invalid: malformed
// JSON, a byte-order mark, data after the value, nesting beyond the limit, a member name that
// occurs twice in one object ignoring letter case, a member of the wrong JSON type, or a number
// that is not an integer within its field's range.
std::optional<Snapshot> decodeSnapshot(std::string_view bytes);
std::optional<PolicyState> decodePolicyState(std::string_view bytes);

}  // namespace program
