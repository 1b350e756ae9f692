#pragma once
// The product's small files (markers, enrollment, policy backups), read through a verified folder.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace program {

inline constexpr std::size_t smallFileLimit = 65536;

// The whole content of the regular file `name` (an entry name) in the verified folder `folder`.
// A missing file or folder stays recognisable as not-found; a file that is not regular, or is
// longer than `smallFileLimit` bytes, is refused with a message naming `name`.
base::Result<std::string> readSmall(std::string_view folder, std::string_view name);

}  // namespace program
