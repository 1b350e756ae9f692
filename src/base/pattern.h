#pragma once
// Regular expressions of the program, compiled once and only read afterwards, safely from any
// thread. Matching never recurses per character, so texts of any length (paths reach 32,767
// UTF-16 units) cannot exhaust the stack; a match that cannot be completed within the matcher's
// limits counts as no match, the answer under which nothing is removed.
//
// Syntax is Perl-like. Sources are ASCII; the text is UTF-8, matched byte by byte, so a pattern
// only ever accepts the ASCII characters it names. `^` and `$` anchor at the ends of the text,
// `.` does not match a line feed.
//
// A source that starts with "(?i)" ignores letter case the way the program compares paths: the
// text is Unicode simple case folded before matching, so the rest of the source is written in
// folded form (lower case, no escapes that are upper-case letters). A name that counts as the
// same path name (ſ for s, the Kelvin sign for k) then matches as well. No other inline
// modifiers are accepted.

#include <memory>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/result.h"

namespace base {

class Pattern {
 public:
  // A pattern that matches nothing.
  Pattern() = default;

  static Result<Pattern> compile(std::string_view source);

  // Whether the whole text, not just a part of it, matches.
  bool matchesWhole(std::string_view text) const;

 private:
  struct Compiled;
  explicit Pattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// Every name rule of the program; each one is matched against a whole name or relative path.
struct Patterns {
  // Profile list subkeys of local, domain and cloud accounts; letter case significant.
  Pattern profileSidPattern;
  // Windows PowerShell scripts of the product, as paths relative to ProgramData.
  Pattern updateScriptPattern;
  Pattern uninstallScriptPattern;
  // Files of the product's data folders: in every data folder, and in the shared one only.
  Pattern enrollmentPattern;
  Pattern sharedPattern;
  // Program files in quarantine, directly in a program root; letter case significant.
  Pattern pendingPattern;
  // Hive files that this program loaded under HKEY_USERS; letter case significant.
  Pattern hiveMountPattern;
  // Quick-support claim file names and contents; letter case significant.
  Pattern hex64Pattern;
  // Quick-support log files.
  Pattern supportLogPattern;
};

// The program's patterns, compiled at the first call. The entry point calls patternsError() at
// start-up, so that compiling happens then and a faulty source stops the program before it acts;
// a pattern that failed to compile matches nothing.
//
// One immutable instance rather than a record passed down: the rules are constants of the
// program that no caller or test ever varies, and threading them through every stage would only
// add a parameter to each.
const Patterns& patterns();
Error patternsError();

}  // namespace base
