// Client process termination: which processes count as the product's (planned images, a genuine
// quick-support program, Windows PowerShell from the system folder running a product script with
// exactly the accepted options), and one pass that ends them and nothing else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "build_settings.h"
#include "platform/clock.h"
#include "platform/constants.h"
#include "platform/privilege.h"
#include "platform/processes.h"
#include "platform/sha256.h"
#include "platform/sim/machine.h"
#include "platform/sim/process_editor.h"
#include "program/helper_windows.h"
#include "program/layout.h"
#include "program/processes_windows.h"
#include "program/services_windows.h"
#include "program/worker_windows.h"
#include "scripted_stages.h"
#include "support/quick_support_file.h"
#include "nothing_left_open.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;

constexpr std::uint32_t accessDenied = 5;
constexpr std::uint32_t notEnoughMemory = 8;
constexpr const char* velmorantExe = "C:\\Program Files\\Velmorant\\Velmorant.exe";

constexpr const char* updateScript = "C:\\ProgramData\\Velmorant\\updates\\1.2.3\\apply-update.ps1";
constexpr const char* uninstallScript =
    "C:\\ProgramData\\Velmorant-Uninstall\\0123456789ABCDEF0123456789abcdef\\uninstall.ps1";
constexpr const char* powerShell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";

program::Layout planned() {
  program::Layout layout;
  layout.programRoots = {"C:\\Program Files"};
  layout.programData = "C:\\ProgramData";
  layout.systemDir = "C:\\Windows\\System32";
  layout.images = {velmorantExe};
  return layout;
}

std::vector<std::string> withPowerShell(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), powerShell);
  return arguments;
}

TEST(OwnedScript, AcceptsOnlyTheProductsScriptsWithTheKnownOptions) {
  const auto layout = planned();
  struct Case {
    std::vector<std::string> arguments;
    bool owned;
  };
  const std::vector<Case> cases = {
      {{"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", updateScript}, true},
      {{"-File", uninstallScript}, true},
      {{"-nologo", "-NONINTERACTIVE", "-WindowStyle", "-File", "-noprofile", "-file", updateScript},
       true},
      {{"-File", "c:\\programdata\\VELMORANT\\Updates\\10.0\\Apply-Update.PS1"}, true},
      {{"-File", "C:\\ProgramData\\Velmorant\\updates\\1.2.3.4\\apply-update.ps1"}, true},
      {{"-File", "C:\\ProgramData\\x\\..\\Velmorant\\updates\\1.2\\apply-update.ps1"}, true},
      // Versions of one or five parts, 31 hexadecimal digits.
      {{"-File", "C:\\ProgramData\\Velmorant\\updates\\1\\apply-update.ps1"}, false},
      {{"-File", "C:\\ProgramData\\Velmorant\\updates\\1.2.3.4.5\\apply-update.ps1"}, false},
      {{"-File",
        "C:\\ProgramData\\Velmorant-Uninstall\\0123456789abcdef0123456789abcde\\uninstall.ps1"},
       false},
      // Relative, on another drive, below another folder.
      {{"-File", "Velmorant\\updates\\1.2.3\\apply-update.ps1"}, false},
      {{"-File", "D:\\ProgramData\\Velmorant\\updates\\1.2.3\\apply-update.ps1"}, false},
      {{"-File", "C:\\Users\\u1\\Velmorant\\updates\\1.2.3\\apply-update.ps1"}, false},
      // Something after the script, other switches, abbreviations and colon forms.
      {{"-File", updateScript, "-Force"}, false},
      {{"-Command", updateScript}, false},
      {{"-EncodedCommand", "ZQBjAGgAbwA="}, false},
      {{"-f", updateScript}, false},
      {{"-ExecutionPolicy:Bypass", "-File", updateScript}, false},
      {{updateScript}, false},
      {{"-ExecutionPolicy"}, false},
      {{"-NoProfile"}, false},
      {{"-File"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& argument : c.arguments) shown += argument + " ";
    EXPECT_EQ(program::ownedScript(withPowerShell(c.arguments), layout), c.owned) << shown;
  }
  // The program itself is never examined.
  EXPECT_FALSE(program::ownedScript({"-File", updateScript}, layout));
}

// Runs until terminated.
int waitsForever(const std::vector<std::string>&) {
  platform::sleepFor(24h);
  return 7;
}

struct Simulated {
  explicit Simulated(sim::MachineOptions options = {}) : machine(std::move(options)) {}

  sim::Machine machine;
  sim::CurrentMachine scope{machine};
  NothingLeftOpen nothingLeftOpen{machine};
  sim::FileSystemEditor files = machine.fileSystem();
  sim::ProcessEditor processes = machine.processEditor();
  program::Layout layout = planned();

  std::uint32_t start(const std::string& imagePath, std::vector<std::string> arguments = {}) {
    machine.registerProgram(imagePath, waitsForever);
    auto id = machine.startProcess({.imagePath = imagePath, .arguments = std::move(arguments)});
    EXPECT_TRUE(id) << imagePath;
    return id ? *id : 0;
  }
  // The exit code once ended.
  std::optional<std::uint32_t> exitCode(std::uint32_t id) const {
    return machine.process(id)->exitCode;
  }
  // Notes every call of `operation` about the process of `imagePath`.
  std::shared_ptr<int> watch(sim::Operation operation, const std::string& imagePath) {
    auto count = std::make_shared<int>(0);
    machine.at(
        operation, [count] { ++*count; }, sim::When::always(), imagePath);
    return count;
  }
};

TEST(StopClients, TerminatesPlannedImagesOnly) {
  Simulated simulated;
  const auto product = simulated.start("C:\\PROGRAM FILES\\VELMORANT\\VELMORANT.EXE");
  const auto other =
      simulated.start("C:\\Tools\\editor.exe", {"C:\\Program Files\\Velmorant\\Velmorant.exe"});
  // This process itself is never examined, even with its image planned.
  const auto self = simulated.machine.process(simulated.machine.hostProcessId())->imagePath;
  simulated.layout.images.push_back(self);
  const auto selfOpened = simulated.watch("OpenProcess", self);

  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  EXPECT_EQ(simulated.exitCode(product), 0u);
  EXPECT_FALSE(simulated.exitCode(other));
  EXPECT_EQ(*selfOpened, 0);
}

TEST(StopClients, TerminatesPowerShellOnlyForTheProductsScripts) {
  Simulated simulated;
  const std::string wow64 = "C:\\Windows\\SysWOW64\\WindowsPowerShell\\v1.0\\powershell.exe";
  const std::vector<std::string> update = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File",
                                           updateScript};
  struct Case {
    std::string image;
    std::vector<std::string> arguments;
    bool terminated;
  };
  const std::vector<Case> cases = {
      {powerShell, update, true},
      {"c:\\windows\\system32\\windowspowershell\\v1.0\\POWERSHELL.EXE",
       {"-File", uninstallScript},
       true},
      {powerShell, {"-File", "C:\\ProgramData\\Velmorant\\updates\\1\\apply-update.ps1"}, false},
      {powerShell, {"-Command", updateScript}, false},
      {wow64, update, false},
  };
  std::vector<std::uint32_t> ids;
  for (const auto& c : cases) ids.push_back(simulated.start(c.image, c.arguments));
  const auto wow64Read = simulated.watch("NtQueryInformationProcess", wow64);

  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(simulated.exitCode(ids[i]).has_value(), cases[i].terminated) << i;
  }
  // Windows PowerShell from another folder is not even asked for its command line.
  EXPECT_EQ(*wow64Read, 0);
}

TEST(StopClients, LeavesPowerShellWhoseCommandLineCannotBeRead) {
  Simulated simulated;
  const auto id = simulated.start(powerShell, {"-File", updateScript});
  simulated.machine.fail("NtQueryInformationProcess", accessDenied, sim::When::always(),
                         powerShell);
  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  EXPECT_FALSE(simulated.exitCode(id));
}

std::string hexDigest(std::string_view bytes) {
  auto hash = platform::Sha256::create();
  EXPECT_TRUE(hash);
  EXPECT_FALSE(hash->update(bytes).failed());
  auto digest = hash->finish();
  std::string text;
  for (const auto byte : *digest) {
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 0xF];
  }
  return text;
}

TEST(StopClients, TerminatesAGenuineQuickSupportProgramWhereverItRuns) {
  Simulated simulated;
  const auto published = support::publishedQuickSupportFile();
  const program::QuickSupportIdentity identity{published.size(), hexDigest(published)};
  auto altered = published;
  altered[4000] = static_cast<char>(altered[4000] ^ 0x20);
  const std::string genuinePath = "C:\\Users\\u1\\Downloads\\Fernhilfe.exe";
  const std::string alteredPath = "C:\\Users\\u1\\Downloads\\Fernhilfe (2).exe";
  const auto genuine = simulated.start(genuinePath);
  const auto copy = simulated.start(alteredPath);
  ASSERT_TRUE(simulated.files.writeFile(genuinePath, published));
  ASSERT_TRUE(simulated.files.writeFile(alteredPath, altered));

  EXPECT_FALSE(program::stopClients(simulated.layout, identity).failed());
  EXPECT_EQ(simulated.exitCode(genuine), 0u);
  EXPECT_FALSE(simulated.exitCode(copy));
}

// Only files inside the size window are opened for reading and hashed; the others are examined
// on an attribute-only open and never read.
TEST(StopClients, ReadsOnlyImagesInsideTheSizeWindow) {
  Simulated simulated;
  const auto published = support::publishedQuickSupportFile();
  const program::QuickSupportIdentity identity{published.size(), hexDigest(published)};
  struct Image {
    std::string path;
    std::shared_ptr<int> opens;
    std::shared_ptr<int> reads;
    std::uint32_t id = 0;
  };
  std::vector<Image> inside;
  std::vector<Image> outside;
  const std::string small(published.size() - 1, 's');
  const std::string large(published.size() + program::quickSupportBlockLimit + 1, 'l');
  for (int i = 0; i < 50; ++i) {
    const bool inWindow = i % 10 == 0;
    Image image{"C:\\Tools\\tool-" + std::to_string(i) + ".exe", nullptr, nullptr};
    image.id = simulated.start(image.path);
    ASSERT_TRUE(simulated.files.writeFile(image.path, inWindow     ? published
                                                      : i % 2 == 0 ? small
                                                                   : large));
    image.opens = simulated.watch("NtCreateFile", image.path);
    image.reads = simulated.watch("ReadFile", image.path);
    (inWindow ? inside : outside).push_back(image);
  }
  ASSERT_EQ(inside.size(), 5u);

  EXPECT_FALSE(program::stopClients(simulated.layout, identity).failed());
  for (const auto& image : outside) {
    EXPECT_EQ(*image.opens, 1) << image.path;
    EXPECT_EQ(*image.reads, 0) << image.path;
    EXPECT_FALSE(simulated.exitCode(image.id)) << image.path;
  }
  for (const auto& image : inside) {
    EXPECT_EQ(*image.opens, 2) << image.path;
    EXPECT_GT(*image.reads, 0) << image.path;
    EXPECT_EQ(simulated.exitCode(image.id), 0u) << image.path;
  }
}

// Thousands of processes share a few images: one refused as no genuine copy is examined once per
// pass, however many processes run it, while every process of a genuine one is proved and ended.
TEST(StopClients, ExaminesARefusedImageOncePerPassAndEveryGenuineOne) {
  Simulated simulated;
  const auto published = support::publishedQuickSupportFile();
  const program::QuickSupportIdentity identity{published.size(), hexDigest(published)};
  auto altered = published;
  altered[4000] = static_cast<char>(altered[4000] ^ 0x20);
  const std::string tool = "C:\\Tools\\tool.exe";
  const std::string copy = "C:\\Tools\\Fernhilfe (2).exe";
  const std::string genuine = "C:\\Tools\\Fernhilfe.exe";
  ASSERT_TRUE(simulated.files.writeFile(tool, "MZ tool"));
  ASSERT_TRUE(simulated.files.writeFile(copy, altered));
  ASSERT_TRUE(simulated.files.writeFile(genuine, published));
  std::vector<std::uint32_t> left;
  std::vector<std::uint32_t> ended;
  for (int i = 0; i < 3; ++i) {
    left.push_back(simulated.processes.addIdleProcess(i == 1 ? "C:\\TOOLS\\TOOL.EXE" : tool));
    left.push_back(simulated.processes.addIdleProcess(copy));
    ended.push_back(simulated.processes.addIdleProcess(genuine));
  }
  const auto toolOpens = simulated.watch("NtCreateFile", tool);
  const auto copyReads = simulated.watch("ReadFile", copy);
  const auto genuineOpens = simulated.watch("NtCreateFile", genuine);

  EXPECT_FALSE(program::stopClients(simulated.layout, identity).failed());
  EXPECT_EQ(*toolOpens, 1);
  const int readsOfOneExamination = *copyReads;
  EXPECT_GT(readsOfOneExamination, 0);
  // An examination and a read for each genuine process.
  EXPECT_EQ(*genuineOpens, 2 * 3);
  // The next pass judges afresh.
  EXPECT_FALSE(program::stopClients(simulated.layout, identity).failed());
  EXPECT_EQ(*toolOpens, 2);
  EXPECT_EQ(*copyReads, 2 * readsOfOneExamination);
  for (const auto id : left) EXPECT_FALSE(simulated.exitCode(id)) << id;
  for (const auto id : ended) EXPECT_EQ(simulated.exitCode(id), 0u) << id;
}

TEST(StopClients, SkipsProcessesItCannotOpenOrExamine) {
  Simulated simulated;
  const auto shielded = simulated.start(velmorantExe);
  ASSERT_TRUE(simulated.processes.setProtected(shielded, true));
  simulated.layout.images.push_back("C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe");
  const auto hidden = simulated.start("C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe");
  simulated.machine.fail("QueryFullProcessImageNameW", accessDenied, sim::When::always(),
                         "C:\\Program Files\\Velmorant\\Velmorant-Monitor.exe");
  // A process that ends between the enumeration and its opening.
  simulated.layout.images.push_back("C:\\Program Files\\Velmorant\\Velmorant-Status.exe");
  const auto ending = simulated.start("C:\\Program Files\\Velmorant\\Velmorant-Status.exe");
  simulated.machine.at(
      "OpenProcess", [&] { simulated.machine.terminateProcess(ending, 9); }, sim::When::once(),
      "C:\\Program Files\\Velmorant\\Velmorant-Status.exe");

  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  EXPECT_FALSE(simulated.exitCode(shielded));
  EXPECT_FALSE(simulated.exitCode(hidden));
  EXPECT_EQ(simulated.exitCode(ending), 9u);
}

// Where the system names images by id, only the processes whose image may be the product's are
// opened; where it refuses the class (as Wine 8 does) or fails for one process, those are opened
// as before. The product's processes end in every case.
TEST(StopClients, OpensOnlyCandidatesWhereImagesAreNamedById) {
  const std::string tool = "C:\\Tools\\tool.exe";
  struct Case {
    const char* name;
    bool namedById;
    const char* failingFor;  // NtQuerySystemInformation fails for this image
    int toolOpens;
  };
  for (const auto& c :
       {Case{"named by id", true, nullptr, 0}, Case{"class refused", false, nullptr, 10},
        Case{"no answer for the product", true, velmorantExe, 0},
        Case{"no answer for the tool", true, "C:\\Tools\\tool.exe", 10}}) {
    SCOPED_TRACE(c.name);
    Simulated simulated(sim::MachineOptions{.processIdImageNames = c.namedById});
    const auto product = simulated.processes.addIdleProcess(velmorantExe);
    const auto script = simulated.processes.addIdleProcess(powerShell);
    ASSERT_TRUE(simulated.processes.setCommandLine(
        script, std::string(powerShell) + " -NoProfile -File " + updateScript));
    std::vector<std::uint32_t> tools;
    for (int i = 0; i < 10; ++i) tools.push_back(simulated.processes.addIdleProcess(tool));
    if (c.failingFor != nullptr) {
      simulated.machine.fail("NtQuerySystemInformation", platform::errorInvalidParameter,
                             sim::When::always(), c.failingFor);
    }
    const auto toolOpens = simulated.watch("OpenProcess", tool);
    const auto productOpens = simulated.watch("OpenProcess", velmorantExe);

    EXPECT_FALSE(program::stopClients(simulated.layout).failed());
    EXPECT_EQ(*toolOpens, c.toolOpens);
    EXPECT_EQ(*productOpens, 1);
    EXPECT_EQ(simulated.exitCode(product), 0u);
    EXPECT_EQ(simulated.exitCode(script), 0u);
    for (const auto id : tools) EXPECT_FALSE(simulated.exitCode(id)) << id;
  }
}

// The answer by id is a lead: when the id names another program by the time the process is
// opened, what the handle shows decides, and that process is left running.
TEST(StopClients, JudgesAProcessByItsHandleNotByTheAnswerForItsId) {
  Simulated simulated;
  const auto id = simulated.processes.addIdleProcess(velmorantExe);
  const std::string editor = "C:\\Tools\\editor.exe";
  simulated.machine.at(
      "OpenProcess", [&] { ASSERT_TRUE(simulated.processes.reuseId(id, editor)); },
      sim::When::once(), velmorantExe);

  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  EXPECT_FALSE(simulated.exitCode(id));
  EXPECT_EQ(simulated.machine.process(id)->imagePath, editor);
}

TEST(StopClients, CollectsRefusedTerminationsAndGoesOn) {
  Simulated simulated;
  const auto refusing = simulated.start(velmorantExe);
  ASSERT_TRUE(simulated.processes.refuseTermination(refusing, accessDenied));
  const auto second = simulated.start(velmorantExe);
  auto error = program::stopClients(simulated.layout);
  ASSERT_EQ(error.children().size(), 1u) << error.text();
  EXPECT_EQ(error.children()[0].ownWindowsCode(), accessDenied);
  EXPECT_FALSE(simulated.exitCode(refusing));
  EXPECT_EQ(simulated.exitCode(second), 0u);
}

// Windows refuses to terminate a process that has exited while a handle keeps it open; it is
// done all the same, unless its exit code cannot show that.
TEST(StopClients, AProcessThatEndsJustBeforeItsTerminationCountsAsDone) {
  struct Case {
    const char* name;
    bool exitCodeUnreadable;
    std::size_t failures;
  };
  for (const auto& c : {Case{"exit code read", false, 0}, Case{"exit code unreadable", true, 1}}) {
    SCOPED_TRACE(c.name);
    Simulated simulated;
    const auto product = simulated.start(velmorantExe);
    simulated.machine.at(
        "TerminateProcess", [&] { simulated.machine.terminateProcess(product, 4); },
        sim::When::once(), velmorantExe);
    if (c.exitCodeUnreadable) {
      simulated.machine.fail("GetExitCodeProcess", accessDenied, sim::When::always(), velmorantExe);
    }
    auto error = program::stopClients(simulated.layout);
    ASSERT_EQ(error.children().size(), c.failures) << error.text();
    if (c.failures != 0) {
      EXPECT_EQ(error.children()[0].ownWindowsCode(), accessDenied);
    }
    EXPECT_EQ(simulated.exitCode(product), 4u);
  }
}

TEST(StopClients, EndsLocalSystemProductProcessesOnlyWithTheDebugPrivilege) {
  Simulated simulated;
  simulated.machine.registerProgram(velmorantExe, waitsForever);
  auto service = simulated.machine.startProcess(
      {.imagePath = velmorantExe,
       .token = {.elevated = true, .account = std::string(sim::localSystemAccount)}});
  ASSERT_TRUE(service);
  // Out of reach without the privilege: skipped without a report.
  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  EXPECT_FALSE(simulated.exitCode(*service));

  ASSERT_FALSE(platform::enablePrivilege(platform::debugPrivilege).failed());
  EXPECT_FALSE(program::stopClients(simulated.layout).failed());
  EXPECT_EQ(simulated.exitCode(*service), 0u);
}

// A whole worker run against a product service of LocalSystem whose stop takes longer than the
// run: sc.exe returns at once, the service is only marked for deletion, and only ending its
// process (which needs the debug privilege the worker enables) lets the verification find it gone.
TEST(StopClients, TheWorkerEndsALocalSystemServiceProcessSoItsServiceGoes) {
  testing_support::ScriptedStages scripted;
  const auto layout = planned();
  const program::Timings timings{.scriptDeadline = 1s,
                                 .removalPause = 1ms,
                                 .scStopDeadline = 1s,
                                 .serviceVerifyTimeout = 500ms,
                                 .serviceVerifyPoll = 20ms};
  program::Stages stages = scripted.stages();
  stages.removeServices =
      [&](const program::Layout&, const platform::ServiceManagerHandle& connection,
          const program::Timings&) { return program::removeServices(connection, layout, timings); };
  stages.stopClients = [&](const program::Layout&) { return program::stopClients(layout); };
  stages.verifyServices = [&](const platform::ServiceManagerHandle& connection,
                              const program::Timings&) {
    return program::verifyServices(connection, timings);
  };
  Simulated simulated;
  simulated.machine.registerProgram(velmorantExe, waitsForever);
  auto service = simulated.machine.startProcess(
      {.imagePath = velmorantExe,
       .arguments = {"--service"},
       .token = {.elevated = true, .account = std::string(sim::localSystemAccount)}});
  ASSERT_TRUE(service);
  ASSERT_TRUE(simulated.machine.services().create(
      {.name = "Velmorant",
       .commandLine = "\"" + std::string(velmorantExe) + "\" --service",
       .running = true,
       .processId = *service,
       .stopTime = 1h}));
  const std::string worker = "C:\\Users\\Benutzer\\Downloads\\worker.exe";
  simulated.machine.registerProgram(worker, [&](const std::vector<std::string>&) {
    return program::workerMain(stages, timings);
  });
  simulated.machine.answerBoxes({6});

  auto ran = simulated.machine.run({.imagePath = worker,
                                    .token = {.elevated = true},
                                    .standardInput = std::string(settings::handshakeLine),
                                    .console = false});
  ASSERT_TRUE(ran) << ran.error().text();
  EXPECT_EQ(ran->exitCode, 0u) << ran->standardOutput();
  EXPECT_TRUE(simulated.processes.privilegeEnabled(ran->id, platform::debugPrivilege));
  EXPECT_EQ(simulated.exitCode(*service), 0u);
  EXPECT_FALSE(simulated.machine.services().service("Velmorant"));
}

TEST(StopClients, AFailedEnumerationEndsNothing) {
  Simulated simulated;
  const auto product = simulated.start(velmorantExe);
  simulated.machine.fail("EnumProcesses", notEnoughMemory);
  auto error = program::stopClients(simulated.layout);
  EXPECT_EQ(error.ownWindowsCode(), notEnoughMemory);
  EXPECT_FALSE(simulated.exitCode(product));
}

TEST(Win32ImagePath, ReplacesTheDriveDeviceByItsLetter) {
  const std::vector<platform::DriveDevice> drives = {{"\\Device\\HarddiskVolume1", "C:"},
                                                     {"\\Device\\HarddiskVolume2", "D:"}};
  struct Case {
    const char* devicePath;
    std::optional<std::string> path;
  };
  for (const auto& c : {
           Case{"\\Device\\HarddiskVolume1\\Program Files\\x.exe", "C:\\Program Files\\x.exe"},
           Case{"\\DEVICE\\harddiskvolume2\\x.exe", "D:\\x.exe"},
           Case{"\\Device\\Mup\\server\\share\\x.exe", "\\\\server\\share\\x.exe"},
           // Only on a whole element: volume 10 is no drive here.
           Case{"\\Device\\HarddiskVolume10\\x.exe", std::nullopt},
           Case{"\\Device\\HarddiskVolume1", std::nullopt},
           Case{"\\Device\\CdRom0\\setup.exe", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(platform::win32ImagePath(c.devicePath, drives), c.path) << c.devicePath;
  }
}

TEST(ListPIDs, GrowsTheBufferUntilItIsNotFull) {
  Simulated simulated;
  std::vector<std::uint32_t> expected = {0, simulated.machine.hostProcessId()};
  // With the idle and the host process, 1,024 ids fill the first buffer exactly.
  simulated.machine.registerProgram("C:\\Tools\\idle.exe", waitsForever);
  for (int i = 0; i < 1022; ++i) {
    auto id = simulated.machine.startProcess({.imagePath = "C:\\Tools\\idle.exe"});
    ASSERT_TRUE(id);
    expected.push_back(*id);
  }
  auto ids = program::listPIDs();
  ASSERT_TRUE(ids) << ids.error().text();
  EXPECT_THAT(*ids, ElementsAreArray(expected));
  EXPECT_EQ(simulated.machine.calls("EnumProcesses"), 2u);
}

}  // namespace
