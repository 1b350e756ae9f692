#include "base/pattern.h"

#include <string>
#include <vector>

#include "base/format.h"
#include "base/unicode.h"

// The Win32 traits would reach the Windows locale API from portable code and let the two builds
// match differently; the C++ locale traits behave the same on both.
#define BOOST_REGEX_NO_W32
#include <boost/regex.hpp>

namespace base {

struct Pattern::Compiled {
  boost::regex regex;
  bool foldsCase = false;
};

namespace {

constexpr std::string_view kIgnoreCase = "(?i)";

// Boost.Regex gives up a match that exceeds its complexity bound or its backtracking memory, and
// reports that (like an out-of-memory while compiling) only by throwing, standalone mode
// included. The program runs without exceptions, so these two functions are the only place that
// catches one: compiling then fails, and matching answers "no match", under which nothing is
// removed.
bool compileInto(boost::regex& regex, std::string_view source, std::string& failure) {
  constexpr auto flags = boost::regex::perl | boost::regex::no_mod_m | boost::regex::no_mod_s |
                         boost::regex::nosubs | boost::regex::no_except;
  try {
    regex.assign(source.data(), source.data() + source.size(), flags);
    if (regex.status() == 0) {
      return true;
    }
    failure =
        boost::regex_error(static_cast<boost::regex_constants::error_type>(regex.status())).what();
  } catch (const std::exception& exception) {
    failure = exception.what();
  } catch (...) {
    failure = "unbekannter Fehler";
  }
  return false;
}

bool matchesWholeBytes(const boost::regex& regex, std::string_view text) noexcept {
  try {
    return boost::regex_match(text.data(), text.data() + text.size(), regex);
  } catch (...) {
    return false;
  }
}

// What this type could not honour: a non-ASCII source (matching is byte by byte), an upper-case
// letter under folding (folded text has none), an inline modifier (it would bypass the folding
// or the anchoring flags).
std::string_view findSourceFault(std::string_view source, bool foldsCase) {
  bool escaped = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      return "Zeichen außerhalb von ASCII";
    }
    if (foldsCase && c >= 'A' && c <= 'Z') {
      return "Großbuchstabe in einem Ausdruck ohne Beachtung der Schreibweise";
    }
    if (!escaped && c == '(' && i + 2 < source.size() && source[i + 1] == '?' &&
        std::string_view("imsx-").find(source[i + 2]) != std::string_view::npos) {
      return "eingebetteter Modifikator";
    }
    escaped = !escaped && c == '\\';
  }
  return {};
}

}  // namespace

Result<Pattern> Pattern::compile(std::string_view source) {
  auto compiled = std::make_shared<Compiled>();
  std::string_view body = source;
  if (body.starts_with(kIgnoreCase)) {
    body.remove_prefix(kIgnoreCase.size());
    compiled->foldsCase = true;
  }
  std::string failure(findSourceFault(body, compiled->foldsCase));
  if (failure.empty() && compileInto(compiled->regex, body, failure)) {
    return Pattern(std::move(compiled));
  }
  return errorf("ungültiger regulärer Ausdruck %s: %s", {source, failure});
}

bool Pattern::matchesWhole(std::string_view text) const {
  if (!compiled_) {
    return false;
  }
  if (!compiled_->foldsCase) {
    return matchesWholeBytes(compiled_->regex, text);
  }
  return matchesWholeBytes(compiled_->regex, foldCase(text));
}

namespace {

struct Source {
  Pattern Patterns::*member;
  std::string_view text;
};

// Case-insensitive sources in folded form, see pattern.h.
constexpr Source kSources[] = {
    {&Patterns::profileSidPattern, R"re(^S-1-(5-21|12-1)-[0-9-]+$)re"},
    {&Patterns::updateScriptPattern,
     R"re((?i)^velmorant\\updates\\[0-9]+(?:\.[0-9]+){1,3}\\apply-update\.ps1$)re"},
    {&Patterns::uninstallScriptPattern,
     R"re((?i)^velmorant-uninstall\\[a-f0-9]{32}\\uninstall\.ps1$)re"},
    {&Patterns::enrollmentPattern,
     R"re((?i)^(enrollment-[0-9a-f]{16}\.claim|enrollment\.log|review-state\.json)$)re"},
    {&Patterns::sharedPattern,
     R"re((?i)^(installation\.id|monitor(-update|ing)?\.log|monitor\.json|tray\.json|)re"
     R"re(velmorant-(monitor|status)\.exe|remote-repair-[0-9]+\.json|)re"
     R"re(knowledge-completion-outbox\.json)(\.tmp|\.previous)?$)re"},
    {&Patterns::pendingPattern, R"re(^Velmorant-Entfernung-[0-9a-f]{32}\.pending$)re"},
    {&Patterns::hiveMountPattern, R"re(^Velmorant-Entfernung-[0-9a-f]{32}$)re"},
    {&Patterns::hex64Pattern, R"re(^[0-9a-f]{64}$)re"},
    {&Patterns::supportLogPattern,
     R"re((?i)^velmorant-zadazirorid(?:-windows-x64-[0-9.]+)?(?: \([0-9]+\))?)re"
     R"re((?:_r[a-z0-9_.-]+)?\.log$)re"},
};

struct CompiledPatterns {
  Patterns patterns;
  Error error;
};

CompiledPatterns compileAll() {
  CompiledPatterns result;
  std::vector<Error> errors;
  for (const Source& source : kSources) {
    Result<Pattern> compiled = Pattern::compile(source.text);
    if (compiled) {
      result.patterns.*source.member = std::move(compiled).value();
    } else {
      errors.push_back(compiled.error());
    }
  }
  result.error = Error::join(std::move(errors));
  return result;
}

const CompiledPatterns& compiledPatterns() {
  static const CompiledPatterns instance = compileAll();
  return instance;
}

}  // namespace

const Patterns& patterns() { return compiledPatterns().patterns; }

Error patternsError() { return compiledPatterns().error; }

}  // namespace base
