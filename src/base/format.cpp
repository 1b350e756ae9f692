#include "base/format.h"

namespace base {
namespace {

std::string listText(const std::vector<std::string>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ' ';
    text += names[i];
  }
  text += ']';
  return text;
}

struct Formatted {
  std::string text;
  std::vector<Error> wrapped;
};

Formatted render(std::string_view pattern, std::initializer_list<FormatArg> args) {
  Formatted out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      out.text += c;
      continue;
    }
    char verb = pattern[++i];
    if (verb == '%') {
      out.text += '%';
      continue;
    }
    if (verb != 's' && verb != 'v' && verb != 'w') {
      out.text += '%';
      out.text += verb;
      continue;
    }
    if (next == args.end()) {
      out.text += "%!";
      out.text += verb;
      out.text += "(MISSING)";
      continue;
    }
    const auto& value = next->value();
    ++next;
    if (verb == 's' && std::holds_alternative<std::string>(value)) {
      out.text += std::get<std::string>(value);
    } else if (verb == 'v' && std::holds_alternative<std::vector<std::string>>(value)) {
      out.text += listText(std::get<std::vector<std::string>>(value));
    } else if (verb == 'v' && std::holds_alternative<std::string>(value)) {
      out.text += std::get<std::string>(value);
    } else if ((verb == 'w' || verb == 'v' || verb == 's') &&
               std::holds_alternative<Error>(value)) {
      const auto& error = std::get<Error>(value);
      out.text += error.text();
      if (verb == 'w') out.wrapped.push_back(error);
    } else {
      out.text += "%!";
      out.text += verb;
      out.text += "(BADARG)";
    }
  }
  if (next != args.end()) out.text += "%!(EXTRA)";
  return out;
}

}  // namespace

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  return render(pattern, args).text;
}

Error errorf(std::string_view pattern, std::initializer_list<FormatArg> args) {
  auto out = render(pattern, args);
  if (out.wrapped.empty()) return Error::message(std::move(out.text));
  return Error::wrapped(std::move(out.text), std::move(out.wrapped));
}

}  // namespace base
