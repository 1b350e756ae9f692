#include "program/services_windows.h"

#include <chrono>

#include "base/format.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/constants.h"
#include "platform/services.h"

namespace program {
namespace {

bool failedWith(const base::Error& error, std::uint32_t code) {
  return base::hasWindowsCode(error, code);
}

// The configured command line split into its arguments; any unreadable part of the configuration
// makes the whole of it unreadable, since the service could then not be judged.
base::Result<std::vector<std::string>> configuredArguments(const platform::ServiceHandle& service) {
  auto commandLine = platform::queryServiceCommandLine(service);
  if (!commandLine) return commandLine.error();
  for (const auto level :
       {platform::serviceConfigDescription, platform::serviceConfigDelayedAutoStartInfo,
        platform::serviceConfigServiceSidInfo}) {
    if (auto failed = platform::queryServiceConfig2(service, level); failed.failed()) return failed;
  }
  return platform::splitCommandLine(*commandLine);
}

// Whatever sc.exe does is ignored: deletion follows in any case, and a service that did not stop
// stays marked for deletion, which the final verification reports.
void stopWithSc(const Layout& layout, std::string_view name, const Timings& timings) {
  base::Context deadline(timings.scStopDeadline);
  auto options = hidden(deadline, base::winpath::join({layout.systemDir, "sc.exe"}),
                        {"stop", std::string(name)});
  auto child = platform::Child::start(std::move(options));
  if (child) (void)child->wait();
}

base::Error removeService(const platform::ServiceManagerHandle& connection, std::string_view name,
                          const Layout& layout, const Timings& timings) {
  auto service = platform::openService(connection, name, platform::serviceAllAccess);
  if (!service) {
    const auto& error = service.error();
    if (failedWith(error, platform::errorServiceDoesNotExist) ||
        failedWith(error, platform::errorServiceMarkedForDelete)) {
      return {};
    }
    return error;
  }
  auto arguments = configuredArguments(*service);
  if (!arguments || !serviceImage(name, *arguments, layout)) {
    return base::errorf("Dienst %s: Programmpfad nicht bestätigt", {name});
  }
  stopWithSc(layout, name, timings);
  auto deleted = platform::deleteService(*service);
  if (deleted.failed() && !failedWith(deleted, platform::errorServiceMarkedForDelete))
    return deleted;
  return {};
}

}  // namespace

platform::ChildOptions hidden(base::Context& deadline, std::string_view program,
                              std::vector<std::string> arguments) {
  platform::ChildOptions options;
  options.program = std::string(program);
  options.arguments = std::move(arguments);
  options.workingDirectory = base::winpath::parent(program);
  options.hideWindow = true;
  // Not the console of the user's window: Windows PowerShell switches the code pages of the
  // console it is attached to, and they would stay switched after the program ended.
  options.ownConsole = true;
  options.context = &deadline;
  options.waitDelay = hiddenOutputGrace;
  return options;
}

bool serviceImage(std::string_view name, const std::vector<std::string>& arguments,
                  const Layout& layout) {
  if (arguments.empty()) return false;
  const std::string& program = arguments.front();
  if (!layout.ownsImage(program)) return false;
  const std::string fileName = base::toLower(base::winpath::lastElement(program));
  if (name == "VelmorantMonitor") return fileName == "velmorant-monitor.exe";
  if (name == "Velmorant" || name == "Ostrel Dizuza Davev") {
    return fileName == "velmorant.exe" || fileName == "ostrel dizuza davev.exe";
  }
  return false;
}

base::Error removeServices(const platform::ServiceManagerHandle& connection, const Layout& layout,
                           const Timings& timings) {
  std::vector<base::Error> failures;
  for (const auto name : serviceNames) {
    failures.push_back(removeService(connection, name, layout, timings));
  }
  return base::Error::join(std::move(failures));
}

base::Error verifyServices(const platform::ServiceManagerHandle& connection,
                           const Timings& timings) {
  const auto deadline = std::chrono::steady_clock::now() + timings.serviceVerifyTimeout;
  for (;;) {
    std::vector<std::string> remaining;
    for (const auto name : serviceNames) {
      // Only "does not exist" proves a service gone; a handle obtained is closed at once.
      auto service = platform::openService(connection, name, platform::serviceAllAccess);
      if (!service && failedWith(service.error(), platform::errorServiceDoesNotExist)) continue;
      remaining.emplace_back(name);
    }
    if (remaining.empty()) return {};
    if (std::chrono::steady_clock::now() > deadline) {
      return base::errorf("Dienst noch vorhanden oder zur Löschung vorgemerkt: %v", {remaining});
    }
    platform::sleepFor(timings.serviceVerifyPoll);
  }
}

}  // namespace program
