// The form in which a nick is stored: at most 35 UTF-16 units, none of the
// characters \ / : * ? " < > | CR LF TAB (each becomes "_").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvatel {

inline constexpr std::size_t kMaxNickUnits = 35;

// Replaces each of \ / : * ? " < > | CR LF TAB by "_".
std::string sanitizeNick(std::string_view nick);

// The nick as stored: cut to kMaxNickUnits UTF-16 units (never splitting a
// surrogate pair), then sanitised.
std::string storedNick(std::string_view nick);

}  // namespace corvatel
