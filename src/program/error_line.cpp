#include "program/error_line.h"

namespace program {

std::string withWindowsCode(const base::Error& error) {
  std::string line = error.text();
  // A joined error would break the line; an administrator's line holds one.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (auto code = base::findWindowsCode(error)) {
    line += " (Windows-Fehlercode " + std::to_string(*code) + ")";
  }
  return line;
}

}  // namespace program
