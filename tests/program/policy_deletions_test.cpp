// Which policy values the restore may delete: the format check, the mode's targets and the
// condition table, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/policy_restore_windows.h"

namespace {

using program::policyDeletions;
using program::PolicyValues;
using program::RegValue;
using program::Snapshot;

const RegValue absentValue{};
RegValue dword(std::uint64_t value) { return RegValue{true, 4, value}; }

Snapshot backup(RegValue noAutoUpdate, RegValue auOptions) {
  return Snapshot{1, {{"NoAutoUpdate", noAutoUpdate}, {"AUOptions", auOptions}}};
}

struct Case {
  const char* what;
  std::int64_t stateVersion;
  const char* mode;
  PolicyValues expected;
  Snapshot snapshot;
  PolicyValues current;
  // Empty when names are expected.
  std::string error;
  std::vector<std::string> names;
};

TEST(PolicyDeletions, ConditionTable) {
  const PolicyValues bothAbsent{{"NoAutoUpdate", absentValue}, {"AUOptions", absentValue}};
  const Snapshot neverSet = backup(absentValue, absentValue);
  const Case cases[] = {
      {"backup version 2",
       1,
       "disabled",
       {},
       Snapshot{2, neverSet.Values},
       bothAbsent,
       "unbekanntes Format der lokalen Richtliniensicherung",
       {}},
      {"third backup entry",
       1,
       "disabled",
       {},
       Snapshot{1, {{"NoAutoUpdate", absentValue}, {"AUOptions", absentValue}, {"X", {}}}},
       bothAbsent,
       "unbekanntes Format der lokalen Richtliniensicherung",
       {}},
      {"state version 3",
       3,
       "disabled",
       {},
       neverSet,
       bothAbsent,
       "unbekanntes Format der lokalen Richtliniensicherung",
       {}},
      {"state version 0",
       0,
       "disabled",
       {},
       neverSet,
       bothAbsent,
       "unbekanntes Format der lokalen Richtliniensicherung",
       {}},
      {"unknown mode",
       1,
       "Disabled",
       {},
       neverSet,
       bothAbsent,
       "unbekannter verwalteter Update-Modus",
       {}},
      {"backup lacks a name",
       1,
       "disabled",
       {},
       Snapshot{1, {{"NoAutoUpdate", absentValue}, {"auoptions", absentValue}}},
       bothAbsent,
       "unvollständiger Originalzustand",
       {}},
      {"version 2 without AUOptions fingerprint",
       2,
       "notify_before_download",
       {{"NoAutoUpdate", dword(0)}},
       neverSet,
       bothAbsent,
       "abweichender gespeicherter Richtlinien-Fingerabdruck",
       {}},
      {"version 2 fingerprint differs",
       2,
       "disabled",
       {{"NoAutoUpdate", dword(0)}, {"AUOptions", absentValue}},
       neverSet,
       bothAbsent,
       "abweichender gespeicherter Richtlinien-Fingerabdruck",
       {}},
      {"prior value differs from the target",
       1,
       "disabled",
       {},
       backup(dword(0), absentValue),
       {{"NoAutoUpdate", dword(1)}, {"AUOptions", absentValue}},
       "früherer Fremdwert erfordert eine manuelle Prüfung",
       {}},
      {"prior QWORD where the mode writes a DWORD",
       1,
       "notify_before_download",
       {},
       backup(absentValue, RegValue{true, 11, 2}),
       bothAbsent,
       "früherer Fremdwert erfordert eine manuelle Prüfung",
       {}},
      {"prior equals the target",
       1,
       "disabled",
       {},
       backup(dword(1), dword(3)),
       {{"NoAutoUpdate", dword(1)}, {"AUOptions", dword(3)}},
       "",
       {}},
      {"disabled: only NoAutoUpdate",
       1,
       "disabled",
       {},
       neverSet,
       {{"NoAutoUpdate", dword(1)}, {"AUOptions", absentValue}},
       "",
       {"NoAutoUpdate"}},
      {"notify: both, in list order",
       1,
       "notify_before_download",
       {},
       neverSet,
       {{"NoAutoUpdate", dword(0)}, {"AUOptions", dword(2)}},
       "",
       {"NoAutoUpdate", "AUOptions"}},
      {"somebody else set AUOptions",
       1,
       "notify_before_download",
       {},
       neverSet,
       {{"NoAutoUpdate", dword(0)}, {"AUOptions", dword(3)}},
       "",
       {"NoAutoUpdate"}},
      {"a QWORD is not what the mode wrote",
       1,
       "disabled",
       {},
       neverSet,
       {{"NoAutoUpdate", RegValue{true, 11, 1}}, {"AUOptions", absentValue}},
       "",
       {}},
      {"version 2 fingerprint matches; extra entries ignored",
       2,
       "disabled",
       {{"NoAutoUpdate", dword(1)}, {"AUOptions", absentValue}, {"Other", dword(9)}},
       neverSet,
       {{"NoAutoUpdate", dword(1)}, {"AUOptions", absentValue}},
       "",
       {"NoAutoUpdate"}},
      {"version 1 needs no fingerprint",
       1,
       "notify_before_download",
       {},
       neverSet,
       bothAbsent,
       "",
       {}},
  };
  for (const auto& c : cases) {
    auto names = policyDeletions(c.stateVersion, c.mode, c.expected, c.snapshot, c.current);
    if (!c.error.empty()) {
      ASSERT_FALSE(names.ok()) << c.what;
      EXPECT_EQ(names.error().text(), c.error) << c.what;
    } else {
      ASSERT_TRUE(names.ok()) << c.what << ": " << names.error().text();
      EXPECT_EQ(*names, c.names) << c.what;
    }
  }
}

}  // namespace
