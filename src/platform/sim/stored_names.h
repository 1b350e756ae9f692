#pragma once
// Names as the simulated volumes store them. NTFS keeps a name as UTF-16 units without asking
// whether they form valid text, so a name may hold an unpaired surrogate, which no UTF-8 text can
// spell. The simulated machine keeps such a name in UTF-8 extended to surrogates (each unpaired
// surrogate as its own three-byte sequence, which well-formed UTF-8 never holds); every other
// name is stored as the UTF-8 it is. A program's UTF-8 name therefore never equals a stored name
// with a surrogate, as on Windows, where its conversion holds U+FFFD instead.

#include <string>
#include <string_view>

namespace sim {

std::string storedName(std::u16string_view units);
// A byte that is neither UTF-8 nor an encoded surrogate becomes U+FFFD.
std::u16string unitsOfStored(std::string_view stored);
// The name as a listing converts it to UTF-8: unpaired surrogates become U+FFFD.
std::string shownName(std::string_view stored);

}  // namespace sim
