#include "commands/personal_info_texts.h"

namespace corvatel {

// Not wired yet: PersonalInfo comes with the user profile, which fills this in.
// Until then no user holds personal information, so nothing calls it.
std::array<std::string, kPersonalInfoTextCount> personalInfoTexts(const PersonalInfo&) { return {}; }

}  // namespace corvatel
