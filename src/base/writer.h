#pragma once
// A destination for blocks of bytes, such as the relay of a child's output.

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace base {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the whole block or fails; returns the number of bytes taken.
  virtual Result<std::size_t> write(std::string_view block) = 0;
};

}  // namespace base
