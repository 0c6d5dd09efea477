// Facts about the account the program runs under.
#pragma once

#include <string>

namespace corvatel {

// The login name from the password database; empty when it cannot be found.
std::string accountName();

}  // namespace corvatel
