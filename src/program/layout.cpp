#include "program/layout.h"

#include "base/unicode.h"
#include "base/winpath.h"

namespace program {

bool Layout::ownsImage(std::string_view path) const {
  auto cleaned = base::winpath::clean(path);
  for (const auto& image : images) {
    if (base::equalFold(cleaned, image)) return true;
  }
  return false;
}

}  // namespace program
