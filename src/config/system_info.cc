/*
 * Fills the personal texts that describe the machine from platform queries; only the account name
 * is passed through validUtf8, and the others are stored as returned.
 */
#include "config/system_info.h"

#include "base/version.h"
#include "base/utf8.h"
#include "platform/system_facts.h"
#include "platform/system_user.h"

namespace corvatel {

void collectSystemInfo(PersonalInfo& info) {
  info.userName = validUtf8(accountName());
  info.computerName = hostName();
  info.domainName = dnsDomainName();
  info.osName = operatingSystemName();
  info.chatSoftware = kVersionText;
}

}  // namespace corvatel
