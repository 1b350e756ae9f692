#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "program/main_windows.h"
#include "scripted_stages.h"

namespace {

using namespace std::chrono_literals;

// 250 characters with umlauts, ß, Greek and Chinese letters and blanks.
const std::string longFolder =
    "C:\\Entferner-Prüfung-äöüß-0\\Ελληνικός-φάκελος-δοκιμής-1\\中文测试文件夹路径-2\\Größere "
    "Straße mit Maßen-3\\Entferner-Prüfung-äöüß-4\\Ελληνικός-φάκελος-δοκιμής-5\\中文测试文件夹路径-"
    "6\\Größere Straße mit "
    "Maßen-7\\Entferner-Prüfung-äöüß-8\\Ελληνικός-φάκελος-δοκιμής-9\\ßßßßßßßßßß";

const std::string successBox =
    "Die geprüften lokalen Ostrel-Dienste, Programm- und Profildaten sind entfernt. Sie können "
    "dieses heruntergeladene Deinstallationsprogramm jetzt löschen.";
const std::string failureBox =
    "Entfernung noch nicht vollständig bestätigt. Schließen Sie offene Fenster und führen Sie das "
    "Programm nach einem regulären Neustart erneut aus.\n\n";

std::size_t characters(const std::string& utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The elevated launcher started from the long folder. Where the system refuses to start a
// program under a path that long (Windows for a program that is not long-path aware gives 206,
// Wine gives 2), the worker cannot start: the launcher shows the failure box with no output after
// it and ends with 1, having run nothing.
TEST(LauncherLongFolderTest, WorkerStartsFromTheLongFolderOrTheFailureBoxEndsTheRun) {
  ASSERT_EQ(characters(longFolder), 250u);
  struct Case {
    const char* name;
    const char* exeName;
    std::optional<std::uint32_t> startRefused;
    std::uint32_t exitCode;
    std::vector<std::string> boxes;
  };
  const std::string confirmationStart = "Ostrel Dizuza Davev auf diesem PC entfernen?";
  const Case cases[] = {
      {"short name, started", "O.exe", std::nullopt, 0, {confirmationStart, successBox}},
      {"full name, refused as on Windows",
       "Ostrel-Dizuza-Davev-entfernen.exe",
       206u,
       1,
       {failureBox}},
      {"full name, refused as under Wine",
       "Ostrel-Dizuza-Davev-entfernen.exe",
       2u,
       1,
       {failureBox}},
  };
  for (const auto& c : cases) {
    const std::string exe = longFolder + "\\" + c.exeName;
    testing_support::ScriptedStages scripted;
    program::Timings timings{
        .workerTimeLimit = 10s, .workerGrace = 200ms, .scriptDeadline = 1s, .removalPause = 1ms};
    sim::Machine machine;
    sim::CurrentMachine scope{machine};
    machine.registerProgram(exe, [&](const std::vector<std::string>& args) {
      return program::programMain(args, scripted.stages(), timings);
    });
    machine.setBoxResponder(
        [](const sim::BoxRecord& box) { return (box.flags & 0x4) != 0 ? 6 : 1; });
    if (c.startRefused) machine.fail("CreateProcessW", *c.startRefused, sim::When::always(), exe);

    auto launcher = machine.run({.imagePath = exe, .token = {.elevated = true}}, 20s);
    ASSERT_TRUE(launcher) << c.name << ": " << launcher.error().text();
    EXPECT_EQ(launcher->exitCode, c.exitCode) << c.name;
    const auto boxes = machine.boxes();
    ASSERT_EQ(boxes.size(), c.boxes.size()) << c.name;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_TRUE(boxes[i].text.starts_with(c.boxes[i])) << c.name << ": " << boxes[i].text;
    }
    if (c.startRefused) {
      // The start error, with its Windows code, after the blank line.
      const std::string cause = *c.startRefused == 2u ? "The system cannot find the file specified."
                                                      : "The filename or extension is too long.";
      EXPECT_EQ(
          boxes.back().text,
          failureBox + "Der Entfernungsvorgang (--worker) konnte nicht gestartet werden: " + cause +
              " (Windows-Fehlercode " + std::to_string(*c.startRefused) + "); Programm: " + exe)
          << c.name;
      EXPECT_TRUE(scripted.calls().empty()) << c.name;
      continue;
    }
    bool workerSeen = false;
    for (const auto& process : machine.processes()) {
      if (!process.commandLine.ends_with(" --worker")) continue;
      workerSeen = true;
      EXPECT_EQ(process.workingDirectory, longFolder) << c.name;
      EXPECT_EQ(process.exitCode, 0u) << c.name;
    }
    EXPECT_TRUE(workerSeen) << c.name;
  }
}

}  // namespace
