// The program's name and version, as the version option and the personal
// information report it.
#pragma once

#include <string_view>

namespace corvatel {

inline constexpr std::string_view kVersionText = "Corvatel 0.8 beta";

}  // namespace corvatel
