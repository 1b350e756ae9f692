// Quarantine of locked program files on the standard machine with the product: a running image
// moves to one fresh pending name in its program root and is registered for deletion at restart,
// a file held without delete sharing stays where it is with its Windows code, and every refusal
// (replaced file, foreign grandparent, failed proof, swapped folder, failed random source,
// failed registration) leaves the file in place or reports the pending name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/pattern.h"
#include "platform/constants.h"
#include "platform/sim/process_editor.h"
#include "support/standard/standard_machine.h"
#include "program/admin_paths_windows.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/reboot_windows.h"
#include "removal_fixture.h"
#include "planned_layout.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* root = "C:\\Program Files";
constexpr const char* install = "C:\\Program Files\\Velmorant";
constexpr const char* image = "C:\\Program Files\\Velmorant\\Velmorant.exe";

class Quarantine : public testing::Test {
 public:
  void SetUp() override { setUp(sim::DeletionSemantics::posixIgnoringReadonly); }

  void setUp(sim::DeletionSemantics semantics, bool allPrograms = false) {
    simulated_.emplace();
    files().setDeletionSemantics(semantics);
    standard::setUpStandardMachine(simulated_->machine);
    standard::installProduct(simulated_->machine, {.allPrograms = allPrograms});
    auto discovered = testing_support::discoverLayout();
    ASSERT_TRUE(discovered) << discovered.error().text();
    layout_ = std::move(*discovered);
    const auto planned = testing_support::planInto(layout_);
    ASSERT_FALSE(planned.failed()) << planned.text();
    ASSERT_NE(layout_.identityOf(image), nullptr);
  }

  sim::FileSystemEditor& files() { return simulated_->files; }
  sim::Machine& machine() { return simulated_->machine; }
  const platform::FileInformation& planned(std::string_view path) {
    return *layout_.identityOf(path);
  }

  // The root's entries that carry a pending name.
  std::vector<std::string> pendingNames() {
    std::vector<std::string> names;
    for (const auto& name : files().list(root).value_or(std::vector<std::string>{})) {
      if (base::patterns().pendingPattern.matchesWhole(name)) names.push_back(name);
    }
    return names;
  }

  program::Quarantined quarantineImage(
      const program::VerifyPaths& verify = program::verifyAdminPaths,
      const program::QueueDeletion& queue = program::queueAtBoot) {
    return program::quarantine(root, image, planned(image), verify, [&](const std::string& path) {
      queued_.push_back(path);
      return queue(path);
    });
  }

 private:
  std::optional<removal_fixture::Simulated> simulated_;

 protected:
  program::Layout layout_;
  std::vector<std::string> queued_;
};

TEST_F(Quarantine, ARunningImageMovesToOnePendingNameRegisteredForRestartOnEverySemantics) {
  for (const auto semantics : {sim::DeletionSemantics::posixIgnoringReadonly,
                               sim::DeletionSemantics::posix, sim::DeletionSemantics::legacy}) {
    setUp(semantics);
    machine().processEditor().addIdleProcess(image);

    const auto error = program::deferLocked(layout_, {});

    EXPECT_FALSE(error.failed()) << error.text();
    EXPECT_FALSE(files().exists(image));
    const auto names = pendingNames();
    ASSERT_THAT(names, SizeIs(1));
    const std::string pending = std::string(root) + "\\" + names.front();
    EXPECT_THAT(files().restartDeletions(), ElementsAre(pending));
    // The very file planned, moved: same identity, same bytes.
    auto moved = files().entry(pending);
    ASSERT_TRUE(moved);
    platform::FileInformation information;
    information.identity = moved->identity;
    EXPECT_TRUE(platform::sameFile(information, planned(image)));
    EXPECT_EQ(files().openHandles(), 0u);
    // With the file gone the installation folder can go.
    EXPECT_TRUE(files().list(install).value_or(std::vector<std::string>{"?"}).empty());
  }
}

// A folder kept as the proof of a registration that stayed keeps its program file where the next
// run looks for it, running or not.
TEST_F(Quarantine, AFolderKeptAsProofKeepsItsRunningImageInPlace) {
  machine().processEditor().addIdleProcess(image);

  const auto error = program::deferLocked(layout_, {.keptTrees = {install}, .keptInstallDirs = {}});

  EXPECT_FALSE(error.failed()) << error.text();
  EXPECT_TRUE(files().exists(image));
  EXPECT_THAT(pendingNames(), IsEmpty());
  EXPECT_THAT(files().restartDeletions(), IsEmpty());
}

// Windows refuses the rename of a file held open without delete sharing just as it refuses its
// deletion: the file stays under its own name and its error is reported.
TEST_F(Quarantine, AFileHeldWithoutDeleteSharingStaysAndIsReported) {
  for (const auto semantics :
       {sim::DeletionSemantics::posixIgnoringReadonly, sim::DeletionSemantics::legacy}) {
    setUp(semantics);
    auto hold = files().holdOpen(image, false);
    ASSERT_TRUE(hold);

    const auto error = program::deferLocked(layout_, {});

    EXPECT_TRUE(base::hasWindowsCode(error, platform::errorSharingViolation)) << error.text();
    EXPECT_NE(error.text().find(image), std::string::npos) << error.text();
    EXPECT_TRUE(files().exists(image));
    EXPECT_THAT(pendingNames(), IsEmpty());
    EXPECT_THAT(files().restartDeletions(), IsEmpty());
    ASSERT_TRUE(files().release(*hold));
  }
}

TEST_F(Quarantine, AProcessThatEndsBeforeTheRemovalAttemptLeavesNothingToRegister) {
  const auto process = machine().processEditor().addIdleProcess(image);
  // The rename is the first change through a handle; the process ends just then.
  machine().at("NtSetInformationFile", [&] { machine().terminateProcess(process, 0); });

  const auto result = quarantineImage();

  EXPECT_FALSE(result.error.failed()) << result.error.text();
  EXPECT_EQ(result.pending, "");
  EXPECT_THAT(queued_, IsEmpty());
  EXPECT_FALSE(files().exists(image));
  EXPECT_THAT(pendingNames(), IsEmpty());
}

TEST_F(Quarantine, TwoQuarantinesInOneRootGiveTwoNames) {
  setUp(sim::DeletionSemantics::posixIgnoringReadonly, true);
  std::vector<std::string> images;
  for (const auto& [path, identity] : *layout_.identities) {
    if (path.starts_with(std::string(install) + "\\") && path.ends_with(".exe")) {
      images.push_back(path);
      machine().processEditor().addIdleProcess(path);
    }
  }
  ASSERT_GE(images.size(), 2u);

  const auto error = program::deferLocked(layout_, {});

  EXPECT_FALSE(error.failed()) << error.text();
  const auto names = pendingNames();
  EXPECT_EQ(names.size(), images.size());
  EXPECT_EQ(files().restartDeletions().size(), images.size());
  for (const auto& path : images) EXPECT_FALSE(files().exists(path)) << path;
}

// Each refusal leaves the program file where it is, under its own name, and nothing pending.
TEST_F(Quarantine, RefusalsLeaveTheFileInPlace) {
  struct Case {
    const char* name;
    std::function<void(Quarantine&)> arrange;
    std::function<program::Quarantined(Quarantine&)> act;
    std::string text;
    std::optional<std::uint32_t> code;
  };
  const std::vector<Case> cases = {
      {"replaced since planning",
       [](Quarantine& t) {
         ASSERT_TRUE(t.files().remove(image));
         ASSERT_TRUE(t.files().writeFile(image, "MZ other"));
       },
       [](Quarantine& t) { return t.quarantineImage(); },
       std::string("Programmdatei wurde seit Beginn ersetzt: ") + image, std::nullopt},
      {"a folder where the file was",
       [](Quarantine& t) {
         ASSERT_TRUE(t.files().remove(image));
         ASSERT_TRUE(t.files().createFolder(image));
       },
       [](Quarantine& t) { return t.quarantineImage(); },
       std::string("Programmdatei wurde seit Beginn ersetzt: ") + image, std::nullopt},
      {"grandparent is not the root", [](Quarantine&) {},
       [](Quarantine& t) {
         return program::quarantine("C:\\Program Files (x86)", image, t.planned(image),
                                    program::verifyAdminPaths, program::queueAtBoot);
       },
       std::string("kein freigegebener Programmordner: ") + image, std::nullopt},
      {"ownership proof refuses", [](Quarantine&) {},
       [](Quarantine& t) {
         return t.quarantineImage([](const std::vector<std::string>& paths, bool admitting) {
           EXPECT_THAT(paths, ElementsAre(root, install, image));
           EXPECT_TRUE(admitting);
           return base::Error::message("nicht nur Administratoren");
         });
       },
       "nicht nur Administratoren", std::nullopt},
      {"random source fails", [](Quarantine& t) { t.machine().fail("ProcessPrng", 0x80090020u); },
       [](Quarantine& t) { return t.quarantineImage(); }, "", 0x80090020u},
      {"vanished before the examination",
       [](Quarantine& t) { ASSERT_TRUE(t.files().remove(image)); },
       [](Quarantine& t) { return t.quarantineImage(); }, "", platform::errorFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setUp(sim::DeletionSemantics::posixIgnoringReadonly);
    queued_.clear();
    c.arrange(*this);
    const auto before = machine().snapshot();

    const auto result = c.act(*this);

    ASSERT_TRUE(result.error.failed());
    if (!c.text.empty()) {
      EXPECT_EQ(result.error.text(), c.text);
    }
    if (c.code) {
      EXPECT_TRUE(base::hasWindowsCode(result.error, *c.code)) << result.error.text();
    }
    EXPECT_EQ(result.pending, "");
    EXPECT_TRUE(sim::diff(before, machine().snapshot()).empty())
        << sim::diff(before, machine().snapshot()).text();
    EXPECT_THAT(queued_, IsEmpty());
  }
}

// The installation folder swapped for a junction after the ownership proof: the rename goes
// through the root's handle and refuses the link, so nothing is moved from where it leads.
TEST_F(Quarantine, AFolderSwappedForAJunctionAfterTheProofMovesNothing) {
  machine().processEditor().addIdleProcess(image);
  const std::string elsewhere = "C:\\Elsewhere\\Velmorant";
  ASSERT_TRUE(files().createFolder("C:\\Elsewhere"));

  const auto result = quarantineImage([&](const std::vector<std::string>& paths, bool admitting) {
    auto proved = program::verifyAdminPaths(paths, admitting);
    EXPECT_TRUE(files().rename(install, elsewhere));
    EXPECT_TRUE(files().createJunction(install, elsewhere));
    return proved;
  });

  EXPECT_TRUE(result.error.failed());
  EXPECT_EQ(result.pending, "");
  EXPECT_TRUE(files().exists(elsewhere + "\\Velmorant.exe"));
  EXPECT_THAT(pendingNames(), IsEmpty());
  EXPECT_THAT(queued_, IsEmpty());
}

TEST_F(Quarantine, AFailedRegistrationKeepsThePendingNameAndTheWindowsCode) {
  machine().processEditor().addIdleProcess(image);
  machine().fail("MoveFileExW", platform::errorAccessDenied);

  const auto result = quarantineImage();

  ASSERT_THAT(pendingNames(), SizeIs(1));
  const std::string pending = std::string(root) + "\\" + pendingNames().front();
  EXPECT_EQ(result.pending, pending);
  EXPECT_TRUE(
      result.error.text().starts_with("Bitte nach Neustart erneut ausführen (" + pending + "): "))
      << result.error.text();
  EXPECT_TRUE(base::hasWindowsCode(result.error, platform::errorAccessDenied));
  EXPECT_THAT(queued_, ElementsAre(pending));
}

// Only planned program files whose deletion was refused for a lock go; any other failure, and
// any other locked file, stays without a word from the quarantine.
TEST_F(Quarantine, DeferLockedMovesOnlyPlannedFilesRefusedForALock) {
  const std::string stranger = std::string(install) + "\\Velmorant-Hilfe.dll";
  ASSERT_TRUE(files().writeFile(stranger, "MZ"));
  ASSERT_TRUE(files().setAttributes(stranger, 0));
  machine().processEditor().addIdleProcess(stranger);
  machine().fail("NtCreateFile", 19, sim::When::always(), std::string(image));
  const auto before = machine().snapshot();

  const auto error = program::deferLocked(layout_, {});

  EXPECT_FALSE(error.failed()) << error.text();
  EXPECT_TRUE(sim::diff(before, machine().snapshot()).empty());
  EXPECT_THAT(files().restartDeletions(), IsEmpty());
}

}  // namespace
