#pragma once
// Windows command lines: one text that the started program splits into its arguments. Composing
// and splitting here follow shell32's CommandLineToArgvW, so that every argument composed here
// arrives unchanged.
//
// Splitting rules. Blanks and tabs separate arguments; no other character does.
// * The first argument, the program name, knows no escapes: when it begins with a double quote it
//   runs to the next double quote (the next argument may start right after it), otherwise to the
//   first blank or tab, and any double quotes in it are kept.
// * In the other arguments, 2n backslashes before a double quote give n backslashes and the quote
//   opens or closes a quoted part; 2n+1 backslashes before a double quote give n backslashes and a
//   literal quote; backslashes before anything else are kept as they are. Inside a quoted part, two
//   double quotes in a row give one literal quote and end the quoted part.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// `argument` written so that splitting gives it back unchanged: enclosed in double quotes only
// when it is empty or holds a blank or tab; every double quote escaped with a backslash and the
// backslashes before it doubled; when enclosed, the backslashes before the closing quote doubled.
// Backslashes anywhere else stay as they are.
std::string quoteArgument(std::string_view argument);

// `program` followed by the quoted arguments, separated by single blanks. The program name is
// enclosed in double quotes when it is empty or holds a blank or tab. A program name holding a
// double quote cannot be written (it has no escapes) and is a failure; Windows file names never
// hold one.
Result<std::string> composeCommandLine(std::string_view program,
                                       const std::vector<std::string>& arguments);

// The arguments of `commandLine`, the program name first. An empty text gives no arguments; a NUL
// character is a failure, because Windows would end the text there.
Result<std::vector<std::string>> splitCommandLine(std::string_view commandLine);

}  // namespace base
