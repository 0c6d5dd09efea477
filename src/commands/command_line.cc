#include "commands/command_line.h"

namespace corvatel {

// Until the command table exists, every line is accepted and ignored.
int executeLine(std::string_view) { return 0; }

}  // namespace corvatel
