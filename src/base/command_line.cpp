#include "base/command_line.h"

#include "base/format.h"

namespace base {

namespace {

constexpr char quote = '"';
constexpr char backslash = '\\';

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool needsQuotes(std::string_view text) {
  return text.empty() || text.find_first_of(" \t") != std::string_view::npos;
}

// Reads one argument after the program name, starting at `position` on a character that is not a
// blank, and leaves `position` after it.
std::string readArgument(std::string_view text, std::size_t& position) {
  std::string argument;
  bool quoted = false;
  std::size_t i = position;
  while (i < text.size()) {
    const char c = text[i];
    if (isBlank(c) && !quoted) break;
    if (c == backslash) {
      std::size_t run = 0;
      while (i < text.size() && text[i] == backslash) {
        ++run;
        ++i;
      }
      if (i < text.size() && text[i] == quote) {
        argument.append(run / 2, backslash);
        if (run % 2 == 1) {
          argument += quote;
          ++i;
        }
        // With an even run the quote is read next, as a quote.
      } else {
        argument.append(run, backslash);
      }
    } else if (c == quote) {
      if (quoted && i + 1 < text.size() && text[i + 1] == quote) {
        argument += quote;
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      argument += c;
      ++i;
    }
  }
  position = i;
  return argument;
}

std::string readProgramName(std::string_view text, std::size_t& position) {
  std::size_t i = 0;
  std::string name;
  if (!text.empty() && text[0] == quote) {
    const std::size_t close = text.find(quote, 1);
    const std::size_t end = close == std::string_view::npos ? text.size() : close;
    name = text.substr(1, end - 1);
    i = close == std::string_view::npos ? text.size() : close + 1;
  } else {
    while (i < text.size() && !isBlank(text[i])) ++i;
    name = text.substr(0, i);
  }
  position = i;
  return name;
}

}  // namespace

std::string quoteArgument(std::string_view argument) {
  const bool enclose = needsQuotes(argument);
  std::string out;
  if (enclose) out += quote;
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == backslash) {
      ++backslashes;
    } else if (c == quote) {
      // Each backslash before the quote doubles, and one more escapes the quote itself; this holds
      // inside and outside quotes alike.
      out.append(backslashes + 1, backslash);
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out += c;
  }
  if (enclose) {
    // Backslashes before the closing quote double, or the last one would escape it.
    out.append(backslashes, backslash);
    out += quote;
  }
  return out;
}

Result<std::string> composeCommandLine(std::string_view program,
                                       const std::vector<std::string>& arguments) {
  if (program.find(quote) != std::string_view::npos) {
    return errorf("Programmpfad mit Anführungszeichen ist nicht darstellbar: %s", {program});
  }
  std::string commandLine;
  const bool enclose = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
  if (enclose) commandLine += quote;
  commandLine += program;
  if (enclose) commandLine += quote;
  for (const std::string& argument : arguments) {
    commandLine += ' ';
    commandLine += quoteArgument(argument);
  }
  return commandLine;
}

Result<std::vector<std::string>> splitCommandLine(std::string_view commandLine) {
  if (commandLine.find('\0') != std::string_view::npos) {
    return Error::message("Befehlszeile enthält ein NUL-Zeichen");
  }
  std::vector<std::string> arguments;
  if (commandLine.empty()) return arguments;
  std::size_t position = 0;
  arguments.push_back(readProgramName(commandLine, position));
  while (true) {
    while (position < commandLine.size() && isBlank(commandLine[position])) ++position;
    if (position >= commandLine.size()) break;
    arguments.push_back(readArgument(commandLine, position));
  }
  return arguments;
}

}  // namespace base
