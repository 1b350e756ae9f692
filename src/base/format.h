#pragma once
// Message formats of the program: "%s" a text, "%v" a list of names in square brackets separated
// by single spaces, "%w" a wrapped error (its text, the error itself kept reachable). "%%" is a
// percent sign. Arguments are taken in order; a verb without an argument, or an argument of the
// wrong kind for its verb, prints a visible marker instead of failing silently.

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace base {

class FormatArg {
 public:
  FormatArg(std::string_view text) : value_(std::string(text)) {}      // NOLINT: implicit
  FormatArg(const char* text) : value_(std::string(text)) {}           // NOLINT: implicit
  FormatArg(const std::string& text) : value_(text) {}                 // NOLINT: implicit
  FormatArg(const std::vector<std::string>& names) : value_(names) {}  // NOLINT: implicit
  FormatArg(const Error& error) : value_(error) {}                     // NOLINT: implicit

  const std::variant<std::string, std::vector<std::string>, Error>& value() const { return value_; }

 private:
  std::variant<std::string, std::vector<std::string>, Error> value_;
};

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args);

// A new error with the formatted text; the errors given for "%w" stay reachable as its children.
// Without "%w" it is a plain message.
Error errorf(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace base
