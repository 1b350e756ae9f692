// The theft-lock guard: which registry states let the removal start, and that every failure to
// read them refuses it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "program/guard_windows.h"
#include "nothing_left_open.h"

namespace {

constexpr const char* productKey = "HKLM\\SOFTWARE\\Velmorant";
constexpr const char* activeText =
    "Der Ostrel-Diebstahlschutz ist aktiv. Geben Sie das Gerät zuerst in der Ostrel-Verwaltung "
    "frei.";
constexpr const char* noticeText =
    "Zum Diebstahlschutz liegt ein gesicherter Anmeldehinweis vor. Schließen Sie die Freigabe in "
    "der Ostrel-Verwaltung ab.";
constexpr std::uint32_t accessDenied = 5;

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
};

TEST(GuardState, DecidesFromTheProductKey) {
  struct Case {
    const char* name;
    std::function<void(sim::RegistryEditor&)> setUp;
    // Empty: removal proceeds.
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"no product key", [](auto&) {}, ""},
      {"key without values", [](auto& r) { r.createKey(productKey); }, ""},
      {"protection off", [](auto& r) { r.setDword(productKey, "TheftLockActive", 0); }, ""},
      {"protection off as QWORD", [](auto& r) { r.setQword(productKey, "TheftLockActive", 0); },
       ""},
      {"protection on", [](auto& r) { r.setDword(productKey, "TheftLockActive", 1); }, activeText},
      {"protection on as QWORD", [](auto& r) { r.setQword(productKey, "TheftLockActive", 1); },
       activeText},
      {"only the high half set",
       [](auto& r) { r.setQword(productKey, "TheftLockActive", 0x100000000ull); }, activeText},
      {"other names do not count",
       [](auto& r) {
         r.setDword(productKey, "TheftLockActiveOld", 1);
         r.setDword("HKLM\\SOFTWARE\\Velmorant\\Sub", "TheftLockActive", 1);
       },
       ""},
      {"empty notice",
       [](auto& r) {
         r.setDword(productKey, "TheftLockActive", 0);
         r.setValue(productKey, "TheftLockNoticeSnapshot", platform::regBinary, "");
       },
       noticeText},
      {"notice of any type, no active value",
       [](auto& r) { r.setString(productKey, "TheftLockNoticeSnapshot", "gesichert"); },
       noticeText},
      {"notice with the letter case changed",
       [](auto& r) { r.setDword(productKey, "theftlocknoticesnapshot", 7); }, noticeText},
      {"both: only the active protection",
       [](auto& r) {
         r.setDword(productKey, "TheftLockActive", 1);
         r.setValue(productKey, "TheftLockNoticeSnapshot", platform::regNone, "");
       },
       activeText},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    auto registry = simulated.machine.registry();
    registry.deleteKey(productKey);
    c.setUp(registry);
    auto error = program::guardState();
    EXPECT_EQ(error.text(), c.refusal) << c.name;
    EXPECT_EQ(registry.openKeys(), 0u) << c.name;
  }
}

TEST(GuardState, RefusesAnActiveValueThatIsNoWellFormedInteger) {
  // Every value reads zero in its first bytes, so only the type and the exact size can refuse it.
  struct Case {
    const char* name;
    std::uint32_t type;
    std::string data;
    std::string refusal;
  };
  const std::string dwordSize = "DWORD value is not 4 bytes long";
  const std::string qwordSize = "QWORD value is not 8 bytes long";
  const std::vector<Case> cases = {
      {"text", platform::regSz, std::string("0\0\0\0", 4), platform::unexpectedValueType().text()},
      {"binary of four bytes", platform::regBinary, std::string(4, '\0'),
       platform::unexpectedValueType().text()},
      {"DWORD of six bytes", platform::regDword, std::string(6, '\0'), dwordSize},
      {"DWORD of eight bytes", platform::regDword, std::string(8, '\0'), dwordSize},
      {"DWORD of three bytes", platform::regDword, std::string(3, '\0'), dwordSize},
      {"empty DWORD", platform::regDword, "", dwordSize},
      {"QWORD of twelve bytes", platform::regQword, std::string(12, '\0'), qwordSize},
      {"QWORD of four bytes", platform::regQword, std::string(4, '\0'), qwordSize},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    auto registry = simulated.machine.registry();
    registry.setValue(productKey, "TheftLockActive", c.type, c.data);
    auto error = program::guardState();
    EXPECT_EQ(error.text(), c.refusal) << c.name;
    EXPECT_EQ(registry.openKeys(), 0u) << c.name;
  }
}

TEST(GuardState, FailsClosedWithThePlatformsText) {
  const std::vector<std::string> subjects = {
      productKey,
      std::string(productKey) + "\\TheftLockActive",
      std::string(productKey) + "\\TheftLockNoticeSnapshot",
  };
  for (const auto& subject : subjects) {
    Simulated simulated;
    auto registry = simulated.machine.registry();
    registry.setDword(productKey, "TheftLockActive", 0);
    const sim::Operation operation = subject == productKey ? sim::Operation("RegOpenKeyExW")
                                                           : sim::Operation("RegQueryValueExW");
    simulated.machine.fail(operation, accessDenied, sim::When::always(), subject);

    auto error = program::guardState();
    EXPECT_TRUE(base::hasWindowsCode(error, accessDenied)) << subject << ": " << error.text();
    EXPECT_EQ(error.text(), platform::windowsError(accessDenied).text()) << subject;
    EXPECT_EQ(registry.openKeys(), 0u) << subject;
  }
}

}  // namespace
