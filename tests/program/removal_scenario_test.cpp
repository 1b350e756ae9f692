// The removal pass over the planned layout of the standard machine with the product, its
// quick-support data and the bystanders: the machine afterwards differs by exactly the product's
// items, named one by one, and a second pass changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "support/standard/standard_machine.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/remove_files_windows.h"
#include "removal_fixture.h"
#include "planned_layout.h"

namespace {

using removal_fixture::linesOf;
using ::testing::IsEmpty;

constexpr const char* claimName =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

void addQuickSupportData(sim::FileSystemEditor& files) {
  const std::string local = "C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid\\";
  const std::string roaming = "C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\";
  ASSERT_TRUE(files.writeFile(local + "claims\\" + claimName, std::string(claimName) + "\n"));
  ASSERT_TRUE(files.writeFile(roaming + "log\\Velmorant-Zadazirorid.log", "log"));
  ASSERT_TRUE(files.writeFile(roaming + "log\\notizen.txt", "the user's own"));
  ASSERT_TRUE(files.writeFile(roaming + "config\\Velmorant Zadazirorid2.toml", "toml"));
}

void addSharedData(sim::FileSystemEditor& files) {
  ASSERT_TRUE(files.writeFile("C:\\ProgramData\\Velmorant\\enrollment.log", "enrolled"));
  ASSERT_TRUE(
      files.writeFile("C:\\ProgramData\\Velmorant\\updates\\4.2.1\\apply-update.ps1", "update"));
}

// Every entry the pass removes from this machine, by kind and path.
std::vector<std::string> productItems(bool unified) {
  std::vector<std::string> items = {
      // Shortcuts.
      "file C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk",
      "file C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Ostrel Dizuza Davev.lnk",
      "file C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
      "Velmorant Dizuza Davev.lnk",
      // Trees; the junction into the user's documents goes as itself.
      "folder C:\\ProgramData\\Velmorant-Uninstall",
      "file C:\\ProgramData\\Velmorant-Uninstall\\uninstall.log",
      "junction C:\\ProgramData\\Velmorant-Uninstall\\Benutzerdaten",
      "folder C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev",
      "file C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev\\settings.json",
      "folder C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1",
      "file C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe",
      // Quick-support data; the log folder keeps the user's note.
      "folder C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid",
      "folder C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid\\claims",
      std::string("file C:\\Users\\u1\\AppData\\Local\\Velmorant Zadazirorid\\claims\\") +
          claimName,
      "file C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\log\\"
      "Velmorant-Zadazirorid.log",
      "folder C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\config",
      "file C:\\Users\\u1\\AppData\\Roaming\\Velmorant Zadazirorid\\config\\"
      "Velmorant Zadazirorid2.toml",
      // The shared data folder, emptied and gone; the profile's data folder keeps its cache.
      "folder C:\\ProgramData\\Velmorant",
      "file C:\\ProgramData\\Velmorant\\monitor.json",
      "file C:\\ProgramData\\Velmorant\\enrollment.log",
      "folder C:\\ProgramData\\Velmorant\\updates",
      "folder C:\\ProgramData\\Velmorant\\updates\\4.2.1",
      "file C:\\ProgramData\\Velmorant\\updates\\4.2.1\\apply-update.ps1",
      // The installation folder.
      "folder C:\\Program Files\\Velmorant",
      "file C:\\Program Files\\Velmorant\\Velmorant.exe",
  };
  if (unified) {
    for (const char* item : {
             "file C:\\Program Files\\Velmorant\\unified-service-v1.enabled",
             "folder C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker",
             "file C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\"
             "Velmorant-Techniker.exe",
             "file C:\\Users\\u1\\Desktop\\Velmorant Techniker-App.lnk",
             "file C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
             "Velmorant Techniker-App.lnk",
         }) {
      items.emplace_back(item);
    }
  }
  return items;
}

void expectExactlyTheProductsItemsGo(sim::DeletionSemantics semantics, bool unified) {
  removal_fixture::Simulated simulated;
  simulated.files.setDeletionSemantics(semantics);
  standard::setUpStandardMachine(simulated.machine);
  standard::installProduct(simulated.machine, {.unified = unified});
  // Only the newest Windows deletes a read-only file without its mark cleared first.
  ASSERT_TRUE(simulated.files.setAttributes("C:\\Program Files\\Velmorant\\Velmorant.exe",
                                            platform::fileAttributeReadonly));
  standard::addBystanders(simulated.machine);
  addQuickSupportData(simulated.files);
  addSharedData(simulated.files);
  auto layout = testing_support::discoverLayout();
  ASSERT_TRUE(layout) << layout.error().text();
  const auto planned = testing_support::planInto(*layout);
  ASSERT_FALSE(planned.failed()) << planned.text();
  ASSERT_EQ(layout->unified, unified);
  const auto before = simulated.machine.snapshot();

  const auto error = program::removeFiles(*layout, {});

  EXPECT_FALSE(error.failed()) << error.text();
  const auto afterFirst = simulated.machine.snapshot();
  const auto changes = sim::diff(before, afterFirst);
  EXPECT_THAT(changes.added, IsEmpty()) << changes.text();
  EXPECT_EQ(changes.removed, linesOf(before, productItems(unified))) << "unified " << unified;
  for (const auto& path : standard::bystanderFiles()) {
    EXPECT_TRUE(simulated.files.exists(path)) << path;
  }
  EXPECT_EQ(simulated.files.openHandles(), 0u);

  const auto again = program::removeFiles(*layout, {});

  EXPECT_FALSE(again.failed()) << again.text();
  EXPECT_TRUE(sim::diff(afterFirst, simulated.machine.snapshot()).empty());
}

TEST(RemovalScenario, StandardMachineLosesExactlyTheProductsItems) {
  for (const auto semantics :
       {sim::DeletionSemantics::posixIgnoringReadonly, sim::DeletionSemantics::legacy}) {
    for (const bool unified : {false, true}) {
      SCOPED_TRACE(semantics == sim::DeletionSemantics::legacy ? "legacy deletion" : "newest");
      expectExactlyTheProductsItemsGo(semantics, unified);
    }
  }
}

// A file in use keeps the installation folder through a run; the next run still confirms the
// folder by its program files and removes what is left.
TEST(RemovalScenario, APartlyRemovedInstallationFolderGoesInTheNextRun) {
  removal_fixture::Simulated simulated;
  standard::setUpStandardMachine(simulated.machine);
  standard::installProduct(simulated.machine, {.unified = false});
  const std::string install = "C:\\Program Files\\Velmorant";
  ASSERT_TRUE(simulated.files.writeFile(install + "\\Velmorant-Hilfe.dll", "MZ"));
  auto hold = simulated.files.holdOpen(install + "\\Velmorant-Hilfe.dll", false);
  ASSERT_TRUE(hold);

  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "first run, a file in use" : "next run");
    auto layout = testing_support::discoverLayout();
    ASSERT_TRUE(layout) << layout.error().text();
    const auto planned = testing_support::planInto(*layout);
    EXPECT_FALSE(planned.failed()) << planned.text();
    EXPECT_THAT(layout->installDirs, ::testing::Contains(install));
    const auto error = program::removeFiles(*layout, {});
    EXPECT_EQ(error.failed(), held) << error.text();
    EXPECT_EQ(simulated.files.exists(install + "\\Velmorant.exe"), held);
    if (held) {
      ASSERT_TRUE(simulated.files.release(*hold));
    }
  }
  EXPECT_FALSE(simulated.files.exists(install));
}

}  // namespace
