#pragma once
// How registry failures name what they concern: a key or a value, its Windows code kept.

#include <string>
#include <string_view>

#include "base/error.h"

namespace program {

// A platform failure named by the object it concerns, its code kept; the program's own messages
// name theirs already.
base::Error concerning(std::string_view object, base::Error error);

std::string keyObject(std::string_view path);
std::string valueObject(std::string_view path, std::string_view name);

}  // namespace program
