// Numbers typed by the user or read from documents are read leniently: leading
// blanks and a sign allowed, reading stops at the first non-digit, no digits
// give 0.
#pragma once

#include <string_view>

namespace corvatel {

// Saturates instead of overflowing on absurdly long digit runs.
long long readLenientNumber(std::string_view text);

}  // namespace corvatel
