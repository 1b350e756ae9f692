#include "program/cleanup_script_windows.h"

#include <mutex>

#include "base/base64.h"
#include "base/format.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "base/winpath.h"
#include "base/writer.h"
#include "program/services_windows.h"

namespace program {
namespace {

constexpr char embeddedScript[] = {
#include "cleanup_script.inc"
};

// Standard output and standard error of the script, in the order they were written.
class Capture : public base::Writer {
 public:
  base::Result<std::size_t> write(std::string_view block) override {
    std::lock_guard lock(mutex_);
    bytes_ += block;
    return block.size();
  }
  std::string bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

base::Error failure(std::string_view output, const base::Error& processFailure) {
  return base::errorf("Aufgabenplanung/Firewall: %s (%w)",
                      {base::trimSpace(output), processFailure});
}

}  // namespace

std::string_view cleanupScript() { return {embeddedScript, sizeof embeddedScript}; }

nlohmann::json scriptInput(const std::vector<std::string>& images) {
  nlohmann::json input = nlohmann::json::object();
  input["images"] = images.empty() ? nlohmann::json(nullptr) : nlohmann::json(images);
  return input;
}

base::Result<std::string> asciiJson(const nlohmann::json& value) {
  // The library's strict mode is the only one that reports invalid UTF-8, and it reports it by
  // throwing; the exception ends here.
  try {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return base::errorf("Die Eingabe des Bereinigungsskripts ist kein gültiges JSON: %s",
                        {error.what()});
  }
}

base::Result<std::string> encodedCommand(std::string_view script) {
  auto units = base::toUtf16(script);
  if (!units) return units.error();
  std::string bytes;
  bytes.reserve(units->size() * 2);
  for (const char16_t unit : *units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return base::base64(bytes);
}

base::Result<platform::ChildOptions> powerShellCommand(base::Context& context,
                                                       std::string_view script,
                                                       const std::string& systemDir) {
  auto encoded = encodedCommand(script);
  if (!encoded) return encoded.error();
  const std::string powerShellFolder =
      base::winpath::join({systemDir, "WindowsPowerShell", "v1.0"});
  const std::string windows = base::winpath::parent(systemDir);
  auto options =
      hidden(context, base::winpath::join({powerShellFolder, "powershell.exe"}),
             {"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand", std::move(*encoded)});
  // Sorted by name without regard to letter case, as an environment block must be.
  options.environment = std::vector<std::string>{
      "PATH=" + systemDir + ";" + windows,
      "PSModulePath=" + base::winpath::join({powerShellFolder, "Modules"}),
      "SystemRoot=" + windows,
      "WINDIR=" + windows,
  };
  return options;
}

base::Error bounded(base::Context& context, std::string_view script, const nlohmann::json& input,
                    const Layout& layout) {
  auto json = asciiJson(input);
  if (!json) return json.error();
  auto options = powerShellCommand(context, script, layout.systemDir);
  if (!options) return failure({}, options.error());
  Capture capture;
  options->standardInput = std::move(*json);
  options->output = &capture;

  base::Result<std::uint32_t> ended = base::Error{};
  auto child = platform::Child::start(std::move(*options));
  if (child) ended = child->wait();
  if (context.done()) return base::Error::message(std::string(scriptTimeLimitText));
  if (!child) return failure({}, child.error());
  if (!ended) return failure(capture.bytes(), ended.error());
  if (*ended == 0) return {};
  return failure(capture.bytes(), base::errorf("exit status %s", {std::to_string(*ended)}));
}

}  // namespace program
