#include "program/main_windows.h"

#include "base/pattern.h"
#include "build_settings.h"
#include "platform/self.h"
#include "program/launcher_windows.h"
#include "program/worker_windows.h"

namespace program {

int programMain(const std::vector<std::string>& arguments) {
  return programMain(arguments, Stages{}, Timings{});
}

int programMain(const std::vector<std::string>& arguments, const Stages& stages,
                const Timings& timings) {
  // Before anything else: needs no rights and starts nothing.
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::string line(settings::versionText);
    line += '\n';
    (void)platform::writeStandardOutput(line);
    return 0;
  }
  // The patterns are compiled once, here at the start; a build whose patterns do not compile
  // removes nothing.
  if (base::patternsError().failed()) return 1;
  auto ownExecutable = platform::ownExecutablePath();
  if (!ownExecutable) return 1;
  if (arguments.size() == 1 && arguments[0] == "--worker") return workerMain(stages, timings);
  if (arguments.size() == 1 && arguments[0] == "--unattended") {
    return unattendedLauncherMain(*ownExecutable, timings);
  }
  if (!arguments.empty()) return 2;
  return launcherMain(*ownExecutable, timings);
}

}  // namespace program
