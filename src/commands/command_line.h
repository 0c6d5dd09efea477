// Executing one typed, script or redirected line.
#pragma once

#include <string_view>

namespace corvatel {

// Returns 0 to go on; any other value ends the main loop or the script.
int executeLine(std::string_view line);

}  // namespace corvatel
