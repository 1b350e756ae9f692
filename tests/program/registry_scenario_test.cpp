// The registry cleanup over the discovered and planned standard machine with the product, a
// signed-in and a signed-off user and other programs' entries: the machine afterwards differs by
// exactly the product's keys and values in HKLM, in the loaded hive and in the hive files, and a
// second run changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/standard/standard_machine.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/registry_fixture.h"
#include "program/profile_hives_windows.h"
#include "program/registry_windows.h"
#include "nothing_left_open.h"
#include "planned_layout.h"

namespace {

using namespace registry_fixture;

constexpr const char* run = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* uninstall = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

TEST(RegistryScenario, StandardMachineLosesExactlyTheProductsRegistrations) {
  for (const bool unified : {false, true}) {
    SCOPED_TRACE(unified ? "unified" : "classic");
    sim::Machine machine;
    sim::CurrentMachine scope(machine);
    NothingLeftOpen nothingLeftOpen{machine};
    standard::setUpStandardMachine(machine);
    standard::installProduct(machine, {.unified = unified, .signedOffUser = true});
    standard::addBystanders(machine);
    auto layout = testing_support::discoverLayout();
    ASSERT_TRUE(layout) << layout.error().text();
    ASSERT_FALSE(testing_support::planInto(*layout).failed());
    const auto before = machine.snapshot();

    const auto error = program::cleanRegistry(*layout);

    EXPECT_FALSE(error) << error.text();
    const std::string loaded = std::string("HKU\\") + standard::standardUserSid;
    const std::string offline = std::string(standard::signedOffUserProfile) + "\\NTUSER.DAT";
    const std::string classes = std::string(standard::signedOffUserProfile) +
                                "\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat";
    std::vector<std::string> gone;
    const auto add = [&](std::vector<std::string> lines) {
      EXPECT_FALSE(lines.empty()) << "an expected item is not on the machine";
      gone.insert(gone.end(), lines.begin(), lines.end());
    };
    add(valueLines(before, std::string("HKLM") + run, "VelmorantRemoteStatus"));
    add(keyLines(before, "HKLM\\Software\\Classes\\ostrelremote"));
    add(keyLines(before, std::string("HKLM") + uninstall + "Ostrel Dizuza Davev"));
    add(keyLines(before,
                 "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\"
                 "Uninstall\\Ostrel Dizuza Davev"));
    add(valueLines(before, loaded + run, "VelmorantRemoteStatus"));
    add(valueLines(before, offline + run, "VelmorantRemoteStatus"));
    add(keyLines(before, classes + "\\ostrelremote"));
    if (unified) {
      add(valueLines(before, loaded + run, "VelmorantTechniker"));
      add(keyLines(before, loaded + "\\Software\\Classes\\ostreltech"));
      add(keyLines(before, loaded + uninstall + "Velmorant-Techniker"));
    }
    const auto after = machine.snapshot();
    expectRemovedExactly(before, after, gone);
    EXPECT_FALSE(machine.registry().loadedByProgram(offline));
    EXPECT_FALSE(machine.registry().loadedByProgram(classes));
    EXPECT_EQ(machine.registry().openKeys(), 0u);
    EXPECT_EQ(machine.fileSystem().openHandles(), 0u);

    const auto again = program::cleanRegistry(*layout);

    EXPECT_FALSE(again) << again.text();
    EXPECT_TRUE(sim::diff(after, machine.snapshot()).empty());
  }
}

}  // namespace
