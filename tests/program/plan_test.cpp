// Planning: which installation folders are confirmed, which identities and runtime folders are
// recorded, when the technician app is planned, and the exact order of every list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/constants.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"
#include "program/discovery_windows.h"
#include "program/plan_windows.h"
#include "program/remove_files_windows.h"
#include "removal_fixture.h"
#include "nothing_left_open.h"
#include "planned_layout.h"

namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* velmorantFolder = "C:\\Program Files\\Velmorant";
constexpr const char* profile = "C:\\Users\\u1";
constexpr const char* localFolder = "C:\\Users\\u1\\AppData\\Local";
const std::vector<std::string> programFileNames = {"Velmorant.exe", "Velmorant-DizuzaDavev.exe",
                                                   "Ostrel Dizuza Davev.exe",
                                                   "Velmorant-Monitor.exe", "Velmorant-Status.exe"};

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::FileSystemEditor files = machine.fileSystem();
};

// The discovered part of the worked example: two program roots, four link folders, one profile.
program::Layout discovered() {
  program::Layout layout;
  layout.programRoots = {"C:\\Program Files", "C:\\Program Files (x86)"};
  layout.programData = "C:\\ProgramData";
  layout.systemDir = "C:\\Windows\\system32";
  layout.profiles = {profile};
  layout.linkDirs = {"C:\\Users\\Public\\Desktop",
                     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
                     "C:\\Users\\u1\\Desktop",
                     "C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"};
  return layout;
}

std::vector<std::string> candidates(const std::string& folder) {
  std::vector<std::string> paths;
  for (const auto& name : programFileNames) paths.push_back(folder + "\\" + name);
  return paths;
}

std::vector<std::string> identityPaths(const program::Layout& layout) {
  std::vector<std::string> paths;
  if (layout.identities) {
    for (const auto& [path, information] : *layout.identities) paths.push_back(path);
  }
  return paths;
}

std::vector<std::string> errorLines(const base::Error& error) {
  std::vector<std::string> lines;
  for (const auto& child : error.children()) lines.push_back(child.text());
  return lines;
}

TEST(Plan, WorkedExample) {
  Simulated simulated;
  simulated.files.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ");
  simulated.files.writeFile(
      "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe", "MZ");
  auto layout = discovered();

  auto error = testing_support::planInto(layout);
  EXPECT_FALSE(error.failed()) << error.text();

  std::vector<std::string> images;
  for (const char* folder :
       {"C:\\Program Files\\Velmorant", "C:\\Program Files\\Ostrel Dizuza Davev",
        "C:\\Program Files (x86)\\Velmorant", "C:\\Program Files (x86)\\Ostrel Dizuza Davev"}) {
    for (const auto& path : candidates(folder)) images.push_back(path);
  }
  images.push_back("C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe");
  images.push_back(
      "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe");
  EXPECT_THAT(layout.images, ElementsAreArray(images));
  EXPECT_EQ(layout.images.size(), 22u);
  EXPECT_THAT(layout.installDirs,
              ElementsAre("C:\\Program Files\\Velmorant", "C:\\Program Files\\Ostrel Dizuza Davev",
                          "C:\\Program Files (x86)\\Velmorant",
                          "C:\\Program Files (x86)\\Ostrel Dizuza Davev"));
  EXPECT_THAT(identityPaths(layout), ElementsAre("C:\\Program Files\\Velmorant\\Velmorant.exe"));
  const auto* identity = layout.identityOf("C:\\Program Files\\Velmorant\\Velmorant.exe");
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(
      identity->identity.fileIndex,
      simulated.files.entry("C:\\Program Files\\Velmorant\\Velmorant.exe")->identity.fileIndex);
  EXPECT_THAT(layout.trees, ElementsAre("C:\\ProgramData\\Velmorant-Uninstall",
                                        "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev",
                                        "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-1"));
  std::vector<std::string> links;
  for (const auto& folder : discovered().linkDirs) {
    links.push_back(folder + "\\Velmorant Dizuza Davev.lnk");
    links.push_back(folder + "\\Ostrel Dizuza Davev.lnk");
  }
  for (const char* folder :
       {"C:\\Users\\u1\\Desktop",
        "C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"}) {
    links.push_back(std::string(folder) + "\\Velmorant Dizuza Davev.lnk");
    links.push_back(std::string(folder) + "\\Ostrel Dizuza Davev.lnk");
  }
  EXPECT_THAT(layout.links, ElementsAreArray(links));
  EXPECT_EQ(layout.links.size(), 12u);
  EXPECT_THAT(layout.localDirs, ElementsAre("C:\\Users\\u1\\AppData\\Local\\Velmorant"));
  EXPECT_FALSE(layout.unified);
  EXPECT_EQ(simulated.files.openHandles(), 0u);
}

TEST(Plan, ConfirmsInstallationFoldersByTheirProgramFiles) {
  struct Case {
    const char* name;
    std::function<void(sim::FileSystemEditor&)> setUp;
    bool accepted;
    std::vector<std::string> identities;  // names in the folder
  };
  const std::vector<Case> cases = {
      {"missing", [](auto&) {}, true, {}},
      {"empty", [](auto& f) { f.createFolder(velmorantFolder); }, true, {}},
      {"only unrelated files",
       [](auto& f) {
         f.writeFile("C:\\Program Files\\Velmorant\\liesmich.txt", "");
         f.createFolder("C:\\Program Files\\Velmorant\\Daten");
       },
       false,
       {}},
      {"the last program file name only",
       [](auto& f) { f.writeFile("C:\\Program Files\\Velmorant\\Velmorant-Status.exe", "MZ"); },
       true,
       {"Velmorant-Status.exe"}},
      {"program files beside others, some of them no regular files",
       [](auto& f) {
         f.writeFile("C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe", "MZ");
         f.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ");
         f.createFolder("C:\\Program Files\\Velmorant\\Ostrel Dizuza Davev.exe");
         f.createSymbolicLink("C:\\Program Files\\Velmorant\\Velmorant-Status.exe",
                              "C:\\Windows\\notepad.exe", false);
         f.writeFile("C:\\Program Files\\Velmorant\\liesmich.txt", "");
       },
       true,
       {"Velmorant-Monitor.exe", "Velmorant.exe"}},
      {"Velmorant.exe a folder",
       [](auto& f) { f.createFolder("C:\\Program Files\\Velmorant\\Velmorant.exe"); },
       false,
       {}},
      {"Velmorant.exe a symbolic link",
       [](auto& f) {
         f.writeFile("C:\\Elsewhere\\Velmorant.exe", "MZ");
         f.createSymbolicLink("C:\\Program Files\\Velmorant\\Velmorant.exe",
                              "C:\\Elsewhere\\Velmorant.exe", false);
       },
       false,
       {}},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    c.setUp(simulated.files);
    auto layout = discovered();
    auto error = testing_support::planInto(layout);

    EXPECT_THAT(std::vector<std::string>(layout.images.begin(), layout.images.begin() + 5),
                ElementsAreArray(candidates(velmorantFolder)))
        << c.name;
    if (c.accepted) {
      EXPECT_FALSE(error.failed()) << c.name << ": " << error.text();
      EXPECT_THAT(layout.installDirs, Contains(velmorantFolder)) << c.name;
    } else {
      EXPECT_THAT(errorLines(error),
                  ElementsAre("Ordner ohne bestätigte Ostrel-Programmdatei bleibt erhalten: "
                              "C:\\Program Files\\Velmorant"))
          << c.name;
      EXPECT_THAT(layout.installDirs, Not(Contains(velmorantFolder))) << c.name;
    }
    std::vector<std::string> expected;
    for (const auto& name : c.identities)
      expected.push_back(std::string(velmorantFolder) + "\\" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(identityPaths(layout), ElementsAreArray(expected)) << c.name;
    EXPECT_EQ(layout.installDirs.size(), c.accepted ? 4u : 3u) << c.name;
  }
}

TEST(Plan, RecordsNoIdentityThatCannotBeRead) {
  Simulated simulated;
  simulated.files.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ");
  simulated.files.writeFile("C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe", "MZ");
  simulated.machine.fail("GetFileInformationByHandle", 1, sim::When::always(),
                         "C:\\Program Files\\Velmorant\\Velmorant.exe");
  auto layout = discovered();

  EXPECT_FALSE(testing_support::planInto(layout).failed());
  EXPECT_THAT(identityPaths(layout),
              ElementsAre("C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe"));
  EXPECT_THAT(layout.installDirs, Contains(velmorantFolder));
}

TEST(Plan, ReportsRedirectedFoldersAndGoesOn) {
  Simulated simulated;
  simulated.files.writeFile("C:\\Users\\u1\\Documents\\Velmorant.exe", "MZ");
  simulated.files.createJunction(velmorantFolder, "C:\\Users\\u1\\Documents");
  simulated.files.writeFile("C:\\Program Files (x86)\\Velmorant\\notiz.txt", "");
  simulated.files.writeFile("C:\\Elsewhere\\ostrel-dizuza-davev-1\\Velmorant-DizuzaDavev.exe",
                            "MZ");
  simulated.files.createJunction(localFolder, "C:\\Elsewhere");
  auto layout = discovered();

  auto error = testing_support::planInto(layout);
  EXPECT_THAT(errorLines(error),
              ElementsAre("umgeleiteter Ordner: C:\\Program Files\\Velmorant",
                          "Ordner ohne bestätigte Ostrel-Programmdatei bleibt erhalten: "
                          "C:\\Program Files (x86)\\Velmorant",
                          "umgeleiteter Ordner: C:\\Users\\u1\\AppData\\Local"));
  EXPECT_THAT(layout.installDirs, ElementsAre("C:\\Program Files\\Ostrel Dizuza Davev",
                                              "C:\\Program Files (x86)\\Ostrel Dizuza Davev"));
  EXPECT_THAT(identityPaths(layout), IsEmpty());
  EXPECT_EQ(layout.images.size(), 21u);
  // The profile's fixed items stay planned; nothing is found behind the junction.
  EXPECT_THAT(layout.localDirs, ElementsAre("C:\\Users\\u1\\AppData\\Local\\Velmorant"));
  EXPECT_THAT(layout.trees, ElementsAre("C:\\ProgramData\\Velmorant-Uninstall",
                                        "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev"));
  EXPECT_EQ(layout.links.size(), 12u);
}

TEST(Plan, TakesTheUnifiedMarkerOnlyWhenExact) {
  const std::string marker = "ostrel-unified-service-v1";
  const std::string x86Folder = "C:\\Program Files (x86)\\Ostrel Dizuza Davev";
  auto installed = [](const std::string& folder, const std::string& text) {
    return [folder, text](sim::FileSystemEditor& f) {
      return f.writeFile(folder + "\\Velmorant.exe", "MZ") &&
             f.writeFile(folder + "\\unified-service-v1.enabled", text);
    };
  };
  const std::string unreadable =
      "Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: "
      "C:\\Program Files\\Velmorant\\unified-service-v1.enabled: ";
  struct Case {
    const char* name;
    std::function<bool(sim::FileSystemEditor&)> setUp;
    bool unified;
    // The beginning of the one planning error; the folder is then kept. Empty: no error.
    std::string error;
  };
  const std::vector<Case> cases = {
      {"exact", installed(velmorantFolder, marker), true, ""},
      {"with a line break", installed(velmorantFolder, marker + "\r\n"), true, ""},
      {"surrounded by white space", installed(velmorantFolder, " \t" + marker + "\n\n"), true, ""},
      {"in the other folder of the other root", installed(x86Folder, marker + "\n"), true, ""},
      {"other letter case", installed(velmorantFolder, "Ostrel-Unified-Service-V1"), false, ""},
      {"other text", installed(velmorantFolder, marker + "x"), false, ""},
      // There, but not readable as a marker: the folder cannot be judged.
      {"longer than a small file", installed(velmorantFolder, marker + std::string(65536, ' ')),
       false, unreadable},
      {"a link to the marker",
       [marker](sim::FileSystemEditor& f) {
         return f.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ") &&
                f.writeFile("C:\\Elsewhere\\marker", marker) &&
                f.createSymbolicLink("C:\\Program Files\\Velmorant\\unified-service-v1.enabled",
                                     "C:\\Elsewhere\\marker", false);
       },
       false, unreadable},
      {"in a folder that is not confirmed",
       [marker](sim::FileSystemEditor& f) {
         return f.writeFile("C:\\Program Files\\Velmorant\\unified-service-v1.enabled", marker) &&
                f.writeFile("C:\\Program Files\\Velmorant\\liesmich.txt", "");
       },
       false, "Ordner ohne bestätigte Ostrel-Programmdatei bleibt erhalten: "},
  };
  for (const auto& c : cases) {
    Simulated simulated;
    ASSERT_TRUE(c.setUp(simulated.files)) << c.name;
    auto layout = discovered();
    auto error = testing_support::planInto(layout);
    EXPECT_EQ(layout.unified, c.unified) << c.name;
    if (c.error.empty()) {
      EXPECT_FALSE(error.failed()) << c.name << ": " << error.text();
      EXPECT_THAT(layout.installDirs, Contains(velmorantFolder)) << c.name;
    } else {
      EXPECT_THAT(errorLines(error), ElementsAre(StartsWith(c.error))) << c.name;
      EXPECT_THAT(layout.installDirs, Not(Contains(velmorantFolder))) << c.name;
    }
  }
}

// A marker or runtime executable that is there but cannot be examined or read leaves its folder
// unplanned and is reported with the platform's code, so that the run does not end as a success
// and a later run can still judge the folder.
TEST(Plan, KeepsFoldersWhoseDecidingFileCannotBeRead) {
  const std::string markerPath = std::string(velmorantFolder) + "\\unified-service-v1.enabled";
  const std::string runtime = std::string(localFolder) + "\\ostrel-dizuza-davev-1";
  const std::string runtimeExe = runtime + "\\Velmorant-DizuzaDavev.exe";
  constexpr std::uint32_t lockViolation = 33;
  struct Case {
    sim::Operation operation;
    std::string subject;
    std::uint32_t code;
    std::string line;  // the planning error's text before the platform's
  };
  const std::vector<Case> cases = {
      {"NtCreateFile", markerPath, platform::errorSharingViolation,
       "Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: " + markerPath},
      {"GetFileInformationByHandleEx", markerPath, platform::errorAccessDenied,
       "Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: " + markerPath},
      {"ReadFile", markerPath, lockViolation,
       "Dienstmarkierung nicht lesbar, Ordner bleibt erhalten: " + markerPath},
      {"NtCreateFile", runtimeExe, platform::errorAccessDenied,
       "Laufzeitprogramm nicht prüfbar, Ordner bleibt erhalten: " + runtimeExe},
      {"NtCreateFile", runtime, platform::errorAccessDenied,
       "Laufzeitprogramm nicht prüfbar, Ordner bleibt erhalten: " + runtimeExe},
  };
  for (const auto& c : cases) {
    const std::string context = std::string(c.operation.name()) + " " + c.subject;
    Simulated simulated;
    simulated.files.writeFile(std::string(velmorantFolder) + "\\Velmorant.exe", "MZ");
    simulated.files.writeFile(markerPath, "ostrel-unified-service-v1");
    simulated.files.writeFile(runtimeExe, "MZ");
    simulated.files.writeFile(
        std::string(localFolder) + "\\ostrel-dizuza-davev-2" + "\\Velmorant-DizuzaDavev.exe", "MZ");
    simulated.machine.fail(c.operation, c.code, sim::When::always(), c.subject);
    auto layout = discovered();

    auto error = testing_support::planInto(layout);

    EXPECT_THAT(errorLines(error),
                ElementsAre(c.line + ": " + platform::windowsError(c.code).text()))
        << context;
    EXPECT_TRUE(base::hasWindowsCode(error, c.code)) << context;
    EXPECT_EQ(simulated.files.openHandles(), 0u) << context;
    const bool markerFailed = c.subject == markerPath;
    // Neither the folder nor its program files may go while the marker is unknown.
    EXPECT_EQ(std::find(layout.installDirs.begin(), layout.installDirs.end(), velmorantFolder) ==
                  layout.installDirs.end(),
              markerFailed)
        << context;
    EXPECT_EQ(identityPaths(layout).empty(), markerFailed) << context;
    EXPECT_EQ(layout.unified, !markerFailed) << context;
    // The other runtime folder is planned either way, the failing one only when it was judged.
    EXPECT_THAT(layout.trees, Contains(std::string(localFolder) + "\\ostrel-dizuza-davev-2"))
        << context;
    EXPECT_EQ(std::find(layout.trees.begin(), layout.trees.end(), runtime) == layout.trees.end(),
              !markerFailed)
        << context;
  }
}

// The whole file pass on the standard machine with the unified service: while the marker cannot
// be read, its folder, the marker and the technician app all stay; the next run that can read it
// removes them.
TEST(Plan, AnUnreadableMarkerLeavesTheTechnicianAppToALaterRunNotForGood) {
  removal_fixture::Simulated simulated;
  standard::setUpStandardMachine(simulated.machine);
  standard::installProduct(simulated.machine, {.unified = true});
  const std::string marker = "C:\\Program Files\\Velmorant\\unified-service-v1.enabled";
  const std::vector<std::string> technicianApp = {
      "file " + marker,
      "file C:\\Program Files\\Velmorant\\Velmorant.exe",
      "file C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\"
      "Velmorant-Techniker.exe",
      "file C:\\Users\\u1\\Desktop\\Velmorant Techniker-App.lnk",
      "file C:\\Users\\u1\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
      "Velmorant Techniker-App.lnk",
  };
  const auto before = simulated.machine.snapshot();
  ASSERT_THAT(removal_fixture::linesOf(before, technicianApp), Each(Not(StartsWith("(kein"))));
  simulated.machine.fail("NtCreateFile", platform::errorSharingViolation, sim::When::once(),
                         marker);

  auto layout = testing_support::discoverLayout();
  ASSERT_TRUE(layout) << layout.error().text();
  auto planned = testing_support::planInto(*layout);
  EXPECT_TRUE(base::hasWindowsCode(planned, platform::errorSharingViolation)) << planned.text();
  EXPECT_FALSE(program::removeFiles(*layout, {}).failed());
  const auto afterFirst = simulated.machine.snapshot();
  EXPECT_EQ(removal_fixture::linesOf(afterFirst, technicianApp),
            removal_fixture::linesOf(before, technicianApp));

  auto later = testing_support::discoverLayout();
  ASSERT_TRUE(later) << later.error().text();
  auto replanned = testing_support::planInto(*later);
  EXPECT_FALSE(replanned.failed()) << replanned.text();
  EXPECT_TRUE(later->unified);
  EXPECT_FALSE(program::removeFiles(*later, {}).failed());
  const auto removed = sim::diff(afterFirst, simulated.machine.snapshot()).removed;
  for (const auto& line : removal_fixture::linesOf(afterFirst, technicianApp)) {
    EXPECT_THAT(removed, Contains(line));
  }
}

TEST(Plan, PlansTheTechnicianAppForEveryProfileWhenUnified) {
  for (bool unified : {false, true}) {
    Simulated simulated;
    simulated.files.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ");
    if (unified) {
      simulated.files.writeFile("C:\\Program Files\\Velmorant\\unified-service-v1.enabled",
                                "ostrel-unified-service-v1");
    }
    simulated.files.writeFile(
        "C:\\Users\\u2\\AppData\\Local\\ostrel-dizuza-davev-7\\Velmorant-DizuzaDavev.exe", "MZ");
    auto layout = discovered();
    layout.profiles = {"C:\\Users\\u1", "C:\\Users\\u2"};
    layout.linkDirs = {"C:\\Users\\Public\\Desktop"};

    EXPECT_FALSE(testing_support::planInto(layout).failed());
    EXPECT_EQ(layout.unified, unified);
    std::vector<std::string> trees = {"C:\\ProgramData\\Velmorant-Uninstall",
                                      "C:\\Users\\u1\\AppData\\Roaming\\Ostrel Dizuza Davev"};
    if (unified) trees.push_back("C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker");
    trees.push_back("C:\\Users\\u2\\AppData\\Roaming\\Ostrel Dizuza Davev");
    if (unified) trees.push_back("C:\\Users\\u2\\AppData\\Local\\Programs\\Velmorant-Techniker");
    trees.push_back("C:\\Users\\u2\\AppData\\Local\\ostrel-dizuza-davev-7");
    EXPECT_THAT(layout.trees, ElementsAreArray(trees)) << unified;

    std::vector<std::string> tail = {"C:\\ProgramData\\Velmorant\\Velmorant-Monitor.exe"};
    if (unified) {
      tail.push_back(
          "C:\\Users\\u1\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe");
      tail.push_back(
          "C:\\Users\\u2\\AppData\\Local\\Programs\\Velmorant-Techniker\\Velmorant-Techniker.exe");
    }
    tail.push_back(
        "C:\\Users\\u2\\AppData\\Local\\ostrel-dizuza-davev-7\\Velmorant-DizuzaDavev.exe");
    EXPECT_THAT(std::vector<std::string>(layout.images.begin() + 20, layout.images.end()),
                ElementsAreArray(tail))
        << unified;

    std::vector<std::string> links = {"C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk",
                                      "C:\\Users\\Public\\Desktop\\Ostrel Dizuza Davev.lnk"};
    for (const char* user : {"u1", "u2"}) {
      for (std::string folder :
           {std::string("C:\\Users\\") + user + "\\Desktop",
            std::string("C:\\Users\\") + user +
                "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"}) {
        links.push_back(folder + "\\Velmorant Dizuza Davev.lnk");
        links.push_back(folder + "\\Ostrel Dizuza Davev.lnk");
        if (unified) links.push_back(folder + "\\Velmorant Techniker-App.lnk");
      }
    }
    EXPECT_THAT(layout.links, ElementsAreArray(links)) << unified;
    EXPECT_THAT(layout.localDirs, ElementsAre("C:\\Users\\u1\\AppData\\Local\\Velmorant",
                                              "C:\\Users\\u2\\AppData\\Local\\Velmorant"));
  }
}

TEST(Plan, FindsRuntimeFoldersByPrefixAndExecutable) {
  Simulated simulated;
  auto& files = simulated.files;
  const std::string exe = "\\Velmorant-DizuzaDavev.exe";
  files.writeFile(std::string(localFolder) + "\\OSTREL-DIZUZA-DAVEV-2.4" + exe, "MZ");
  files.writeFile(std::string(localFolder) + "\\ostrel-dizuza-davev-" + exe, "MZ");
  files.createFolder(std::string(localFolder) + "\\ostrel-dizuza-davev-leer");
  files.writeFile(std::string(localFolder) + "\\ostrel-dizuza-davev" + exe, "MZ");
  files.writeFile(std::string(localFolder) + "\\x-ostrel-dizuza-davev-1" + exe, "MZ");
  files.writeFile(std::string(localFolder) + "\\ostrel-dizuza-davev-ordner" + exe + "\\x", "");
  files.writeFile("C:\\Elsewhere\\runtime" + exe, "MZ");
  files.createJunction(std::string(localFolder) + "\\ostrel-dizuza-davev-3",
                       "C:\\Elsewhere\\runtime");
  files.createSymbolicLink(std::string(localFolder) + "\\ostrel-dizuza-davev-4",
                           "C:\\Elsewhere\\runtime", true);
  files.writeFile(std::string(localFolder) + "\\ostrel-dizuza-davev-datei", "");
  files.writeFile(std::string(localFolder) + "\\ostrel-dizuza-davev-5" + exe, "MZ");
  auto layout = discovered();

  EXPECT_FALSE(testing_support::planInto(layout).failed());
  EXPECT_THAT(std::vector<std::string>(layout.trees.begin() + 2, layout.trees.end()),
              ElementsAre("C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-",
                          "C:\\Users\\u1\\AppData\\Local\\OSTREL-DIZUZA-DAVEV-2.4",
                          "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-5"));
  EXPECT_THAT(std::vector<std::string>(layout.images.begin() + 21, layout.images.end()),
              ElementsAre("C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-" + exe,
                          "C:\\Users\\u1\\AppData\\Local\\OSTREL-DIZUZA-DAVEV-2.4" + exe,
                          "C:\\Users\\u1\\AppData\\Local\\ostrel-dizuza-davev-5" + exe));
}

// A shortcut folder redirected to a share is not this machine's: no shortcut is planned there,
// and nothing is reported, so that no run fails on it for good.
TEST(Plan, LeavesLinkFoldersThatAreNoLocalPathsOutOfThePlan) {
  Simulated simulated;
  auto layout = discovered();
  layout.profiles = {};
  layout.linkDirs = {"C:\\Users\\Public\\Desktop",
                     "\\\\server\\profile$\\u1\\Desktop",
                     "//server/share/Start Menu/Programs",
                     "\\\\?\\UNC\\server\\share\\Desktop",
                     "Desktop",
                     "C:\\Users\\u1\\Start Menu\\Programs"};

  EXPECT_FALSE(testing_support::planInto(layout).failed());
  EXPECT_THAT(layout.links,
              ElementsAre("C:\\Users\\Public\\Desktop\\Velmorant Dizuza Davev.lnk",
                          "C:\\Users\\Public\\Desktop\\Ostrel Dizuza Davev.lnk",
                          "C:\\Users\\u1\\Start Menu\\Programs\\Velmorant Dizuza Davev.lnk",
                          "C:\\Users\\u1\\Start Menu\\Programs\\Ostrel Dizuza Davev.lnk"));
}

TEST(Plan, PlansTheFixedItemsOfAMissingProfile) {
  Simulated simulated;
  auto layout = discovered();
  layout.profiles = {"C:\\Users\\gelöscht"};
  layout.linkDirs = {};

  EXPECT_FALSE(testing_support::planInto(layout).failed());
  EXPECT_THAT(layout.localDirs, ElementsAre("C:\\Users\\gelöscht\\AppData\\Local\\Velmorant"));
  EXPECT_THAT(layout.trees,
              ElementsAre("C:\\ProgramData\\Velmorant-Uninstall",
                          "C:\\Users\\gelöscht\\AppData\\Roaming\\Ostrel Dizuza Davev"));
  EXPECT_EQ(layout.links.size(), 4u);
  EXPECT_EQ(layout.images.size(), 21u);
}

TEST(Plan, SharesOneIdentityMapAmongCopies) {
  Simulated simulated;
  simulated.files.writeFile("C:\\Program Files\\Velmorant\\Velmorant.exe", "MZ");
  auto layout = discovered();
  ASSERT_FALSE(testing_support::planInto(layout).failed());
  const program::Layout copy = layout;
  EXPECT_EQ(copy.identities.get(), layout.identities.get());
  EXPECT_NE(copy.identityOf("C:\\Program Files\\Velmorant\\Velmorant.exe"), nullptr);
  EXPECT_EQ(copy.identityOf("C:\\Program Files\\Velmorant\\Velmorant-Status.exe"), nullptr);
}

}  // namespace
