#include "program/helper_windows.h"

#include "base/pattern.h"
#include "base/unicode.h"
#include "base/winpath.h"
#include "platform/command_line.h"

namespace program {
namespace {

bool isPlainSwitch(std::string_view argument) {
  return argument == "-nologo" || argument == "-noprofile" || argument == "-noninteractive";
}

bool takesValue(std::string_view argument) {
  return argument == "-windowstyle" || argument == "-executionpolicy";
}

bool isProductScript(std::string_view scriptPath, const Layout& layout) {
  const auto relative = base::winpath::relative(layout.programData, scriptPath);
  if (!relative) return false;
  const auto& rules = base::patterns();
  return rules.updateScriptPattern.matchesWhole(*relative) ||
         rules.uninstallScriptPattern.matchesWhole(*relative);
}

// Only the 64-bit Windows PowerShell of the system folder, as reported and not cleaned.
bool isSystemPowerShell(std::string_view imagePath, const Layout& layout) {
  const auto powerShell =
      base::winpath::join({layout.systemDir, "WindowsPowerShell", "v1.0", "powershell.exe"});
  return base::equalFold(imagePath, powerShell);
}

}  // namespace

ImageClaim claimOfImage(std::string_view imagePath, const Layout& layout,
                        QuickSupportScreen& quickSupport) {
  if (layout.ownsImage(imagePath) || quickSupport.genuine(imagePath)) return ImageClaim::product;
  return isSystemPowerShell(imagePath, layout) ? ImageClaim::powerShell : ImageClaim::none;
}

bool ownsProcess(ImageClaim claim, const platform::ProcessHandle& process, const Layout& layout) {
  if (claim != ImageClaim::powerShell) return claim == ImageClaim::product;
  auto commandLine = platform::queryProcessCommandLine(process);
  if (!commandLine) return false;
  auto arguments = platform::splitCommandLine(*commandLine);
  if (!arguments) return false;
  return ownedScript(*arguments, layout);
}

bool ownsProcess(std::string_view imagePath, const platform::ProcessHandle& process,
                 const Layout& layout, QuickSupportScreen& quickSupport) {
  return ownsProcess(claimOfImage(imagePath, layout, quickSupport), process, layout);
}

bool ownedScript(const std::vector<std::string>& arguments, const Layout& layout) {
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string argument = base::toLower(arguments[i]);
    if (isPlainSwitch(argument)) continue;
    if (takesValue(argument)) {
      if (i + 1 == arguments.size()) return false;
      ++i;  // its value is not looked at
      continue;
    }
    // The script path must be the very last argument.
    if (argument == "-file") {
      return i + 2 == arguments.size() && isProductScript(arguments[i + 1], layout);
    }
    return false;
  }
  return false;
}

}  // namespace program
