// The simulated machine's known folders, system directory and environment: per process account,
// expanded the way ExpandEnvironmentStringsW does, and faultable like every other call.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child.h"
#include "platform/constants.h"
#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"
#include "platform/system_folders.h"

namespace {

using platform::KnownFolder;

struct Simulated {
  sim::Machine machine;
  sim::CurrentMachine scope{machine};
};

TEST(SimSystemFolders, KnownFoldersBelongToTheMachineOrToTheProcessAccount) {
  Simulated sim;
  standard::setUpStandardMachine(sim.machine);
  EXPECT_EQ(platform::knownFolderPath(KnownFolder::programFilesX86).value(),
            "C:\\Program Files (x86)");
  EXPECT_EQ(platform::knownFolderPath(KnownFolder::commonPrograms).value(),
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  EXPECT_EQ(platform::knownFolderPath(KnownFolder::desktop).value(), "C:\\Users\\u1\\Desktop");
  EXPECT_EQ(platform::systemDirectory().value(), "C:\\Windows\\System32");

  auto folders = sim.machine.systemFolders();
  folders.addAccount("S-1-5-21-9-9-9-1005", "D:\\Profile\\zweiter");
  ASSERT_TRUE(
      folders.setAccountFolder("S-1-5-21-9-9-9-1005", KnownFolder::desktop, "E:\\Schreibtisch"));
  std::promise<std::vector<std::string>> seen;
  auto result = seen.get_future();
  sim.machine.registerProgram("C:\\Tools\\seen.exe", [&](const auto&) {
    std::vector<std::string> paths;
    for (auto folder : {KnownFolder::desktop, KnownFolder::programs, KnownFolder::programData}) {
      auto path = platform::knownFolderPath(folder);
      paths.push_back(path ? *path : path.error().text());
    }
    seen.set_value(paths);
    return 0;
  });
  sim::ProcessOptions options{.imagePath = "C:\\Tools\\seen.exe"};
  options.token.account = "S-1-5-21-9-9-9-1005";
  ASSERT_TRUE(sim.machine.run(options).ok());
  EXPECT_EQ(result.get(), (std::vector<std::string>{
                              "E:\\Schreibtisch",
                              "D:\\Profile\\zweiter\\AppData\\Roaming\\Microsoft\\Windows\\Start "
                              "Menu\\Programs",
                              "C:\\ProgramData"}));

  sim.machine.fail("SHGetKnownFolderPath", platform::errorAccessDenied, sim::When::once(),
                   "FOLDERID_ProgramData");
  EXPECT_EQ(base::findWindowsCode(platform::knownFolderPath(KnownFolder::programData).error()),
            platform::errorAccessDenied);
  EXPECT_TRUE(platform::knownFolderPath(KnownFolder::programData).ok());
}

TEST(SimSystemFolders, ExpansionReplacesKnownReferencesAndKeepsTheRest) {
  Simulated sim;
  standard::setUpStandardMachine(sim.machine);
  struct Case {
    const char* text;
    const char* expanded;
  };
  const std::vector<Case> cases = {
      {"%SystemDrive%\\Users\\user1", "C:\\Users\\user1"},
      {"%systemroot%\\system32\\config\\systemprofile",
       "C:\\Windows\\system32\\config\\systemprofile"},
      {"%USERPROFILE%\\AppData", "C:\\Users\\u1\\AppData"},
      {"%Unbekannt%\\x", "%Unbekannt%\\x"},
      {"%Unbekannt%SystemDrive%", "%UnbekanntC:"},
      {"100% sicher", "100% sicher"},
      {"%%", "%%"},
      {"ohne Verweis", "ohne Verweis"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(platform::expandEnvironmentStrings(test.text).value(), test.expanded);
  }
  EXPECT_FALSE(platform::expandEnvironmentStrings(std::string("a\0b", 3)).ok());

  // A process given an environment of its own expands with that one only.
  std::promise<std::string> expanded;
  auto result = expanded.get_future();
  sim.machine.registerProgram("C:\\Tools\\env.exe", [&](const auto&) {
    auto text = platform::expandEnvironmentStrings("%SystemDrive%|%EIGEN%");
    expanded.set_value(text ? *text : text.error().text());
    return 0;
  });
  platform::ChildOptions options;
  options.program = "C:\\Tools\\env.exe";
  options.environment = std::vector<std::string>{"EIGEN=x"};
  auto child = platform::Child::start(std::move(options));
  ASSERT_TRUE(child.ok()) << child.error().text();
  EXPECT_TRUE(child->wait().ok());
  EXPECT_EQ(result.get(), "%SystemDrive%|x");
}

}  // namespace
