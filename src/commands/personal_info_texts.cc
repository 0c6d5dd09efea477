/*
 * Returns the personal texts in the order of kPersonalInfoTemplates, so index i of the result
 * fills template i.
 */
#include "commands/personal_info_texts.h"

#include "config/user_profile.h"

namespace corvatel {

std::array<std::string, kPersonalInfoTextCount> personalInfoTexts(const PersonalInfo& info) {
  return {info.fullName,     info.userName,  info.computerName, info.domainName, info.osName,
          info.chatSoftware, info.job,       info.department,   info.workPhone,  info.mobilePhone,
          info.webAddress,   info.email,     info.postAddress};
}

}  // namespace corvatel
