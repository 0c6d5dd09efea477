// The texts the program reports about the machine it runs on: the first five
// of the personal information.
#pragma once

#include "config/user_profile.h"

namespace corvatel {

// Fills user name, computer name, domain name, OS and chat software ("Corvatel
// 0.8 beta"). A text that cannot be obtained stays empty.
void collectSystemInfo(PersonalInfo& info);

}  // namespace corvatel
