#pragma once
// The scheduler and firewall cleanup: a constant Windows PowerShell script, run hidden under a
// deadline with the product's executables as JSON on its standard input, never in its text.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "platform/child.h"
#include "program/layout.h"

namespace program {

inline constexpr std::string_view scriptTimeLimitText =
    "Zeitlimit für die Prüfung von Aufgabenplanung und Firewall erreicht";

// The cleanup script exactly as stored in the source tree (CR LF line ends).
std::string_view cleanupScript();

// {"images": [...]}, or {"images": null} without images.
nlohmann::json scriptInput(const std::vector<std::string>& images);

// Compact JSON with every character outside ASCII written as a \uXXXX escape, so that it
// arrives intact whatever code page the child's console starts in. Invalid UTF-8 is an error.
base::Result<std::string> asciiJson(const nlohmann::json& value);

// The -EncodedCommand form of a script: standard Base64 of its UTF-16LE text without a
// byte-order mark.
base::Result<std::string> encodedCommand(std::string_view script);

// Windows PowerShell of `systemDir` with its arguments and its own four-variable environment,
// prepared through `hidden`; input and output are still to be set.
base::Result<platform::ChildOptions> powerShellCommand(base::Context& context,
                                                       std::string_view script,
                                                       const std::string& systemDir);

// Runs `script` with `input` on standard input; no error when it ended with exit code 0 before
// the context was done.
base::Error bounded(base::Context& context, std::string_view script, const nlohmann::json& input,
                    const Layout& layout);

}  // namespace program
