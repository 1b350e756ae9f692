// The rehearsal: the program's whole flow, exactly as on Windows, on a simulated machine with the
// product installed. The user starts it without rights, consents to elevation and answers the
// confirmation; the console lines, every box and what changed on the machine are printed.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/sim/machine.h"
#include "support/standard/standard_machine.h"
#include "program/main_windows.h"

namespace {

constexpr const char* programImage = "C:\\Users\\u1\\Downloads\\Ostrel-Dizuza-Davev-entfernen.exe";

struct Options {
  bool decline = false;
  bool theftLock = false;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--decline") {
      options.decline = true;
    } else if (argument == "--theft-lock") {
      options.theftLock = true;
    } else {
      std::cerr << "usage: " << argv[0] << " [--decline] [--theft-lock]\n";
      return false;
    }
  }
  return true;
}

int rehearse(const Options& options) {
  sim::Machine machine;
  sim::CurrentMachine scope(machine);
  standard::setUpStandardMachine(machine);
  standard::installProduct(machine);
  standard::addBystanders(machine);
  if (options.theftLock) {
    machine.registry().setDword("HKLM\\SOFTWARE\\Velmorant", "TheftLockActive", 1);
  }
  machine.fileSystem().createFolder("C:\\Users\\u1\\Downloads");
  machine.registerProgram(programImage, [](const std::vector<std::string>& arguments) {
    return program::programMain(arguments);
  });
  machine.setBoxResponder([&options](const sim::BoxRecord& box) {
    bool question = (box.flags & 0x4) != 0;
    std::cout << "\n┌─ Meldung: " << box.title << "\n" << box.text << "\n";
    std::cout << "└─ " << (question ? (options.decline ? "[Nein]" : "[Ja]") : "[OK]") << "\n";
    if (!question) return 1;
    return options.decline ? 7 : 6;
  });

  auto before = machine.snapshot();
  std::cout << "Start ohne Administratorrechte: " << programImage << "\n";
  auto user = machine.run({.imagePath = programImage, .token = {.elevated = false}});
  if (!user) {
    std::cerr << user.error().text() << "\n";
    return 1;
  }
  std::cout << "Erster Start endet mit " << *user->exitCode << "\n";
  int exitCode = static_cast<int>(*user->exitCode);
  for (const auto& call : machine.shellExecutions()) {
    if (!call.startedProcessId) continue;
    machine.waitForExit(*call.startedProcessId, std::chrono::minutes(3));
    auto elevated = machine.process(*call.startedProcessId);
    if (!elevated) continue;
    std::cout << "\nKonsole des erhöhten Starts:\n" << elevated->consoleText();
    std::cout << "Erhöhter Start endet mit " << elevated->exitCode.value_or(1) << "\n";
    exitCode = static_cast<int>(elevated->exitCode.value_or(1));
  }
  machine.waitUntilIdle(std::chrono::seconds(30));
  auto changes = sim::diff(before, machine.snapshot());
  std::cout << "\nÄnderungen am Rechner:\n" << (changes.empty() ? "(keine)\n" : changes.text());
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return 2;
  return rehearse(options);
}
