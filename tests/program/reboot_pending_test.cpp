// Pending files at the end of a run: every file directly in a program root that carries a pending
// name goes when it can, one that stays is listed and registered for restart where the system's
// list lacks it, and nothing else in the roots is touched; a failed registration is reported beside
// the list, while a redirection, a root that cannot be listed or a failed ownership proof ends the
// check with no list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/restart_deletion.h"
#include "platform/sim/process_editor.h"
#include "platform/sim/security_editor.h"
#include "platform/sim/sid_text.h"
#include "support/standard/standard_machine.h"
#include "program/discovery_windows.h"
#include "program/reboot_windows.h"
#include "removal_fixture.h"
#include "planned_layout.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* x64 = "C:\\Program Files";
constexpr const char* x86 = "C:\\Program Files (x86)";

std::string pendingIn(const char* root, char digit) {
  return std::string(root) + "\\Velmorant-Entfernung-" + std::string(32, digit) + ".pending";
}

class Pending : public testing::Test {
 protected:
  void SetUp() override {
    standard::setUpStandardMachine(simulated_.machine);
    auto discovered = testing_support::discoverLayout();
    ASSERT_TRUE(discovered) << discovered.error().text();
    layout_ = std::move(*discovered);
    ASSERT_THAT(layout_.programRoots, ElementsAre(x64, x86));
  }

  sim::FileSystemEditor& files() { return simulated_.files; }

  removal_fixture::Simulated simulated_;
  program::Layout layout_;
};

TEST_F(Pending, NoPendingFilesGiveAnEmptyListAndNoError) {
  const auto before = simulated_.machine.snapshot();
  const auto result = program::remainingPending(layout_);
  EXPECT_FALSE(result.error.failed()) << result.error.text();
  EXPECT_THAT(result.paths, IsEmpty());
  EXPECT_TRUE(sim::diff(before, simulated_.machine.snapshot()).empty());
}

// Files from earlier runs go; names that only look alike, and folders, stay untouched.
TEST_F(Pending, OnlyRegularFilesWithAnExactPendingNameGo) {
  const std::vector<std::string> gone = {pendingIn(x64, 'a'), pendingIn(x86, '0')};
  const std::vector<std::string> kept = {
      std::string(x64) + "\\Velmorant-Entfernung-0123456789ABCDEF0123456789ABCDEF.pending",
      std::string(x64) + "\\velmorant-entfernung-" + std::string(32, 'e') + ".pending",
      std::string(x64) + "\\Velmorant-Entfernung-" + std::string(31, 'a') + ".pending",
      std::string(x64) + "\\Velmorant-Entfernung-" + std::string(32, 'a') + ".pending.txt",
      std::string(x64) + "\\Velmorant\\Velmorant-Entfernung-" + std::string(32, 'b') + ".pending",
  };
  for (const auto& path : gone) ASSERT_TRUE(files().writeFile(path, "MZ"));
  for (const auto& path : kept) ASSERT_TRUE(files().writeFile(path, "MZ"));
  const std::string folder = pendingIn(x64, 'c');
  ASSERT_TRUE(files().writeFile(folder + "\\inside.txt", "kept"));

  const auto result = program::remainingPending(layout_);

  EXPECT_FALSE(result.error.failed()) << result.error.text();
  EXPECT_THAT(result.paths, IsEmpty());
  for (const auto& path : gone) EXPECT_FALSE(files().exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(files().exists(path)) << path;
  EXPECT_TRUE(files().exists(folder + "\\inside.txt"));
  EXPECT_THAT(files().restartDeletions(), IsEmpty());
}

TEST_F(Pending, AThousandPendingFilesFromEarlierRunsAllGo) {
  for (int i = 0; i < 1000; ++i) {
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032x", static_cast<unsigned>(i));
    ASSERT_TRUE(files().writeFile(
        std::string(x64) + "\\Velmorant-Entfernung-" + digits + ".pending", "MZ"));
  }

  const auto result = program::remainingPending(layout_);

  EXPECT_FALSE(result.error.failed()) << result.error.text();
  EXPECT_THAT(result.paths, IsEmpty());
  const auto listed = files().list(x64);
  ASSERT_TRUE(listed);
  for (const auto& name : *listed) {
    EXPECT_FALSE(name.starts_with("Velmorant-Entfernung-")) << name;
  }
}

// A file still in use is listed in root order and registered for restart where the system's list
// lacks it, so that a restart removes it even where the first registration was lost; one the list
// holds already, in whatever letter case, is not registered again, so the list does not grow with
// every run.
TEST_F(Pending, FilesInUseAreListedInRootOrderAndRegisteredOnlyWhereTheListLacksThem) {
  const std::string running = pendingIn(x86, '1');
  const std::string held = pendingIn(x64, '2');
  const std::string queued = pendingIn(x64, '3');
  std::string queuedUpper = queued;
  for (auto& c : queuedUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& path : {running, held, queued}) ASSERT_TRUE(files().writeFile(path, "MZ"));
  simulated_.machine.processEditor().addIdleProcess(running);
  auto hold = files().holdOpen(held, false);
  ASSERT_TRUE(hold);
  auto holdQueued = files().holdOpen(queued, false);
  ASSERT_TRUE(holdQueued);
  ASSERT_FALSE(platform::deleteAtRestart(queuedUpper).failed());

  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const auto result = program::remainingPending(layout_);

    EXPECT_FALSE(result.error.failed()) << result.error.text();
    EXPECT_THAT(result.paths, ElementsAre(held, queued, running));
    EXPECT_THAT(files().restartDeletions(), ElementsAre(queuedUpper, held, running));
  }
  ASSERT_TRUE(files().release(*hold));
  ASSERT_TRUE(files().release(*holdQueued));
}

// A list that cannot be read leaves the file registered all the same.
TEST_F(Pending, AnUnreadableRestartListStillGetsTheFileRegistered) {
  const std::string running = pendingIn(x64, '4');
  ASSERT_TRUE(files().writeFile(running, "MZ"));
  simulated_.machine.processEditor().addIdleProcess(running);
  simulated_.machine.fail("RegGetValueW", platform::errorAccessDenied);

  const auto result = program::remainingPending(layout_);

  EXPECT_FALSE(result.error.failed()) << result.error.text();
  EXPECT_THAT(result.paths, ElementsAre(running));
  EXPECT_THAT(files().restartDeletions(), ElementsAre(running));
}

// The file stays listed beside its failure: it still awaits the next run.
TEST_F(Pending, AFailedRegistrationIsThatFilesErrorBesideTheList) {
  const std::string running = pendingIn(x64, '3');
  const std::string other = pendingIn(x86, '5');
  ASSERT_TRUE(files().writeFile(running, "MZ"));
  ASSERT_TRUE(files().writeFile(other, "MZ"));
  simulated_.machine.processEditor().addIdleProcess(running);
  simulated_.machine.processEditor().addIdleProcess(other);
  simulated_.machine.fail("MoveFileExW", platform::errorAccessDenied, sim::When::once());

  const auto result = program::remainingPending(layout_);

  EXPECT_THAT(result.paths, ElementsAre(running, other));
  EXPECT_THAT(files().restartDeletions(), ElementsAre(other));
  EXPECT_EQ(
      result.error.text().rfind("Bitte nach Neustart erneut ausführen (" + running + "): ", 0), 0u)
      << result.error.text();
  EXPECT_TRUE(base::hasWindowsCode(result.error, platform::errorAccessDenied));
}

// Each of these ends the check with its failure and no list: the pending file of the first root
// that sorts before it went, the one in the later root is untouched.
TEST(PendingChecks, RedirectionsUnlistableRootsAndForeignOwnersEndTheCheck) {
  struct Case {
    const char* name;
    std::function<void(removal_fixture::Simulated&)> arrange;
    std::string text;
    std::optional<std::uint32_t> code;
  };
  const std::string odd = pendingIn(x64, 'd');
  const std::vector<Case> cases = {
      {"symbolic link",
       [&](removal_fixture::Simulated& s) {
         ASSERT_TRUE(s.files.writeFile("C:\\Elsewhere\\target.bin", "keep"));
         ASSERT_TRUE(s.files.createSymbolicLink(odd, "C:\\Elsewhere\\target.bin", false));
       },
       "unerwartete Umleitung: " + odd, std::nullopt},
      {"junction",
       [&](removal_fixture::Simulated& s) {
         ASSERT_TRUE(s.files.createFolder("C:\\Elsewhere"));
         ASSERT_TRUE(s.files.createJunction(odd, "C:\\Elsewhere"));
       },
       "", std::nullopt},
      {"later root cannot be listed",
       [](removal_fixture::Simulated& s) {
         s.machine.fail("NtQueryDirectoryFile", 1117, sim::When::always(), std::string(x86));
       },
       "", 1117u},
      {"pending file writable by users",
       [&](removal_fixture::Simulated& s) {
         ASSERT_TRUE(s.files.writeFile(odd, "MZ"));
         ASSERT_TRUE(
             sim::setSecurity(odd, sim::descriptor(sim::administratorsSid,
                                                   {sim::accessEntry(platform::aceAccessAllowed, 0,
                                                                     0x001301BF, sim::usersSid)})));
       },
       "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    removal_fixture::Simulated simulated;
    standard::setUpStandardMachine(simulated.machine);
    auto layout = testing_support::discoverLayout();
    ASSERT_TRUE(layout) << layout.error().text();
    const std::string first = pendingIn(x64, '0');
    const std::string later = pendingIn(x86, '0');
    ASSERT_TRUE(simulated.files.writeFile(first, "MZ"));
    ASSERT_TRUE(simulated.files.writeFile(later, "MZ"));
    c.arrange(simulated);

    const auto result = program::remainingPending(*layout);

    ASSERT_TRUE(result.error.failed());
    if (!c.text.empty()) {
      EXPECT_EQ(result.error.text(), c.text);
    }
    if (c.code) {
      EXPECT_TRUE(base::hasWindowsCode(result.error, *c.code)) << result.error.text();
    }
    EXPECT_THAT(result.paths, IsEmpty());
    EXPECT_FALSE(simulated.files.exists(first));
    EXPECT_TRUE(simulated.files.exists(later));
    if (!c.code) {
      EXPECT_TRUE(simulated.files.exists(odd));
    }
  }
}

}  // namespace
