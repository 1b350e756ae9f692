// Run values and URL handlers removed through what was examined: a Run value read without write
// access and deleted only as proven; a handler opened once, renamed to its marker name through
// that handle and erased from it, so that nothing another vendor put in its place goes and no
// failure leaves a handler that a later run cannot finish; names that UTF-8 cannot hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/registry.h"
#include "platform/sim/machine.h"
#include "program/registry_fixture.h"
#include "program/registry_windows.h"
#include "nothing_left_open.h"

namespace {

using namespace registry_fixture;
using testing::ElementsAre;
using testing::MatchesRegex;

constexpr const char* run = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* runValue = "VelmorantRemoteStatus";
constexpr const char* classes = "HKLM\\Software\\Classes";
constexpr const char* handler = "HKLM\\Software\\Classes\\ostrelremote";
constexpr const char* command = "HKLM\\Software\\Classes\\ostrelremote\\shell\\open\\command";
constexpr const char* markerRegex = "ostrelremote\\.Velmorant-Entfernung-[0-9a-f]{32}";
// An unpaired surrogate as the simulated registry holds it: U+D800 in generalised UTF-8.
constexpr const char* loneSurrogate = "\xED\xA0\x80";

struct Hive {
  explicit Hive(sim::MachineOptions options = {}) : machine(std::move(options)) {}
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::RegistryEditor registry = machine.registry();

  program::RegistryOutcome clean() {
    return program::registrations(layoutWithImages(), platform::hkeyLocalMachine, false);
  }
  void productHandler() {
    registry.setString(handler, "URL Protocol", "");
    registry.setString(command, "", quoted(velmorantExe) + " \"%1\"");
    registry.setString(std::string(handler) + "\\DefaultIcon", "", quoted(velmorantExe));
  }
  std::vector<std::string> classNames() {
    return registry.subkeys(classes).value_or(std::vector<std::string>{});
  }
};

std::vector<std::string> texts(const program::RegistryOutcome& outcome) {
  std::vector<std::string> lines;
  for (const auto& failure : outcome.children()) lines.push_back(failure.text());
  return lines;
}

TEST(RunValues, AreReadWithoutWriteAccessAndDeletedOnlyAsProven) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // the Run value before the run
    // What happens at the second open of the Run key, the one with the right to delete.
    std::function<void(Hive&)> atSecondOpen;
    std::vector<std::string> reported;
    bool stayed;
    std::optional<std::string> left;  // the Run value afterwards
  };
  const std::string product = quoted(velmorantExe) + " --status";
  const auto refuseWrite = [](Hive& h) {
    h.machine.fail("RegOpenKeyExW", platform::errorAccessDenied, sim::When::onCall(2), run);
  };
  const std::vector<Case> cases = {
      {"another program's value, a key that is not writable",
       "C:\\other.exe",
       refuseWrite,
       {"abweichendes registriertes Programm bleibt erhalten: "
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
       false,
       "C:\\other.exe"},
      {"no product value, a key that is not writable",
       std::nullopt,
       refuseWrite,
       {},
       false,
       std::nullopt},
      {"the product's value, a key that is not writable",
       product,
       refuseWrite,
       {"Registrierungsschlüssel Software\\Microsoft\\Windows\\CurrentVersion\\Run: Access is "
        "denied."},
       true,
       product},
      {"rewritten between the proof and the deletion",
       product,
       [](Hive& h) {
         h.machine.at(
             "RegOpenKeyExW",
             [&h] { h.registry.setString(run, runValue, "\"C:\\Kelvara\\k.exe\""); },
             sim::When::onCall(2), run);
       },
       {"Programmeintrag während der Prüfung geändert, bleibt erhalten: "
        "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\VelmorantRemoteStatus"},
       false,
       "\"C:\\Kelvara\\k.exe\""},
      {"the product's value", product, [](Hive&) {}, {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hive hive;
    hive.registry.setString(run, "Other", "C:\\other.exe");
    if (c.stored) hive.registry.setString(run, runValue, *c.stored);
    c.atSecondOpen(hive);

    const auto outcome = hive.clean();

    EXPECT_EQ(texts(outcome), c.reported);
    EXPECT_EQ(outcome.stayed.size(), c.stayed ? 1u : 0u);
    if (c.stayed && !outcome.stayed.empty()) {
      EXPECT_EQ(outcome.stayed[0].image, velmorantExe);
      EXPECT_EQ(outcome.stayed[0].registration,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\VelmorantRemoteStatus");
    }
    EXPECT_EQ(hive.registry.text(run, runValue), c.left);
    EXPECT_EQ(hive.registry.text(run, "Other"), "C:\\other.exe");
    EXPECT_EQ(hive.registry.openKeys(), 0u);
  }
}

TEST(UrlHandlers, AProvenHandlerIsRenamedThroughItsHandleAndThenErased) {
  Hive hive;
  hive.productHandler();
  hive.registry.setString(std::string(classes) + "\\ostrelremote-alt\\shell\\open\\command", "",
                          quoted(velmorantExe));
  std::vector<std::string> renamedTo;
  hive.machine.at(
      "NtDeleteKey", [&] { renamedTo = hive.classNames(); }, sim::When::once());

  const auto outcome = hive.clean();

  EXPECT_TRUE(outcome.ok()) << outcome.text();
  // Before the first deletion the handler was unregistered already: under its marker name.
  EXPECT_THAT(renamedTo,
              testing::UnorderedElementsAre("ostrelremote-alt", MatchesRegex(markerRegex)));
  EXPECT_THAT(hive.classNames(), ElementsAre("ostrelremote-alt"));
  EXPECT_EQ(hive.registry.openKeys(), 0u);
}

// Whatever call fails, the handler stays whole with its command, or it is left only under its
// marker name, which the next run erases without asking for a command.
TEST(UrlHandlers, NoFailureLeavesAHandlerThatTheNextRunCannotFinish) {
  struct Case {
    sim::Operation operation;
    std::string subject;
    bool stayed;  // the proven handler itself stays
  };
  const std::vector<Case> cases = {
      {"RegRenameKey", handler, true}, {"ProcessPrng", "", true},    {"NtDeleteKey", "", false},
      {"RegEnumKeyExW", "", false},    {"RegOpenKeyExW", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    Hive hive;
    hive.productHandler();
    // The erase of the renamed tree reaches its keys under the marker's name: the first call of
    // the kind fails, wherever it is.
    if (c.operation == "RegOpenKeyExW") {
      hive.machine.at(
          "RegRenameKey",
          [&] {
            hive.machine.fail("RegOpenKeyExW", platform::errorAccessDenied, sim::When::once());
          },
          sim::When::once());
    } else if (c.operation == "ProcessPrng") {
      hive.machine.fail(c.operation, platform::errorAccessDenied, sim::When::once());
    } else if (c.subject.empty()) {
      hive.machine.at(
          "RegRenameKey",
          [&] { hive.machine.fail(c.operation, platform::errorAccessDenied, sim::When::once()); },
          sim::When::once());
    } else {
      hive.machine.fail(c.operation, platform::errorAccessDenied, sim::When::once(), c.subject);
    }

    const auto first = hive.clean();

    ASSERT_EQ(first.children().size(), 1u) << first.text();
    EXPECT_TRUE(base::hasWindowsCode(first.children()[0], platform::errorAccessDenied));
    EXPECT_EQ(first.stayed.size(), c.stayed ? 1u : 0u);
    EXPECT_EQ(hive.registry.keyExists(command), c.stayed);
    if (!c.stayed) {
      EXPECT_THAT(hive.classNames(), ElementsAre(MatchesRegex(markerRegex)));
    }

    const auto second = hive.clean();

    EXPECT_TRUE(second.ok()) << second.text();
    EXPECT_TRUE(hive.classNames().empty());
    EXPECT_EQ(hive.registry.openKeys(), 0u);
  }
}

TEST(UrlHandlers, OnlyKeysOfTheExactMarkerPatternGoWithoutACommand) {
  Hive hive;
  const std::string digits = "0123456789abcdef0123456789abcdef";
  const std::string left = std::string(classes) + "\\ostrelremote.Velmorant-Entfernung-" + digits;
  hive.registry.setString(left + "\\DefaultIcon", "", "x");
  // Near misses: another case, one digit short, an upper-case digit, another handler's name.
  for (const std::string& name : {"ostrelremote.velmorant-entfernung-" + digits,
                                  "ostrelremote.Velmorant-Entfernung-" + digits.substr(1),
                                  "ostrelremote.Velmorant-Entfernung-" + digits.substr(1) + "A",
                                  "ostrelremote-alt.Velmorant-Entfernung-" + digits}) {
    hive.registry.setString(std::string(classes) + "\\" + name, "Keep", "1");
  }
  const auto before = hive.machine.snapshot();

  const auto outcome = hive.clean();

  EXPECT_TRUE(outcome.ok()) << outcome.text();
  expectRemovedExactly(before, hive.machine.snapshot(), keyLines(before, left));
}

// Another vendor deletes the handler once it was proven and registers one of its own under the
// same name: the handle still points at the proven key, so the rename or the erase fails, and the
// other vendor's handler stays, with or without RegRenameKey.
TEST(UrlHandlers, AHandlerReplacedBetweenTheProofAndTheEraseIsNotErased) {
  for (const bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "RegRenameKey" : "without RegRenameKey");
    Hive hive(sim::MachineOptions{.registryRename = rename});
    hive.productHandler();
    hive.machine.at(
        rename ? sim::Operation("RegRenameKey") : sim::Operation("RegQueryInfoKeyW"),
        [&] {
          EXPECT_TRUE(hive.registry.deleteKey(handler));
          hive.registry.setString(command, "", "\"C:\\Kelvara\\kelvara.exe\" \"%1\"");
        },
        sim::When::once(), handler);

    const auto outcome = hive.clean();

    ASSERT_EQ(outcome.children().size(), 1u) << outcome.text();
    EXPECT_TRUE(base::hasWindowsCode(outcome.children()[0], 1018)) << outcome.text();
    EXPECT_EQ(hive.registry.text(command, ""), "\"C:\\Kelvara\\kelvara.exe\" \"%1\"");
    EXPECT_THAT(hive.classNames(), ElementsAre("ostrelremote"));
    EXPECT_EQ(hive.registry.openKeys(), 0u);
  }
}

// Without RegRenameKey the handler is erased as it stands: a failure part way leaves it without
// its command, which every later run then reports for review.
TEST(UrlHandlers, WithoutRegRenameKeyTheHandlerIsErasedAsItStands) {
  Hive hive(sim::MachineOptions{.registryRename = false});
  hive.productHandler();
  hive.machine.fail("NtDeleteKey", platform::errorAccessDenied, sim::When::once(),
                    std::string(handler) + "\\shell\\open");

  const auto first = hive.clean();

  ASSERT_EQ(first.children().size(), 1u) << first.text();
  EXPECT_EQ(first.stayed.size(), 1u);
  EXPECT_FALSE(hive.registry.keyExists(command));
  EXPECT_EQ(
      texts(hive.clean()),
      std::vector<std::string>{"Unvollständiger Programmeintrag: Software\\Classes\\ostrelremote"});

  Hive clean(sim::MachineOptions{.registryRename = false});
  clean.productHandler();
  EXPECT_TRUE(clean.clean().ok());
  EXPECT_TRUE(clean.classNames().empty());
}

// A subkey name with an unpaired surrogate is carried as stored: the key is found and erased,
// and a failure on it names it with the surrogate spelt out, never as a key that is gone.
TEST(UrlHandlers, ASubkeyNameThatUtf8CannotHoldIsErasedAndNamedWhenItFails) {
  {
    Hive hive;
    hive.productHandler();
    ASSERT_TRUE(hive.registry.setString(
        std::string(handler) + "\\shell\\a" + loneSurrogate + "b\\command", "", "x"));

    const auto outcome = hive.clean();

    EXPECT_TRUE(outcome.ok()) << outcome.text();
    EXPECT_TRUE(hive.classNames().empty());
  }
  Hive hive;
  const std::string odd = std::string("HKLM\\SOFTWARE\\Tree\\a") + loneSurrogate + "b";
  ASSERT_TRUE(hive.registry.setString(odd + "\\c", "", "x"));
  hive.machine.fail("NtDeleteKey", platform::errorAccessDenied, sim::When::always(), odd);

  const auto failed = program::eraseTree(platform::hkeyLocalMachine, "SOFTWARE\\Tree");

  EXPECT_EQ(failed.text(), "Registrierungsschlüssel SOFTWARE\\Tree\\a<U+D800>b: Access is denied.");
  EXPECT_TRUE(base::hasWindowsCode(failed, platform::errorAccessDenied));
  EXPECT_FALSE(hive.registry.keyExists(odd + "\\c"));
  EXPECT_EQ(hive.registry.openKeys(), 0u);
}

}  // namespace
