#pragma once
// An error as the last part of a line an administrator reads: its text, and the Windows code it
// carries, so that it can be looked up whatever language the system's texts are in.

#include <string>

#include "base/error.h"

namespace program {

// "Access is denied. (Windows-Fehlercode 5)"; the text alone when no Windows code is inside.
std::string withWindowsCode(const base::Error& error);

}  // namespace program
