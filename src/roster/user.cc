/*
 * Gives the user the stored form of any nonempty text as its nick.
 */
#include "roster/user.h"

namespace corvatel {

bool setNick(User& user, std::string_view text) {
  if (text.empty()) return false;
  user.nick = storedNick(text);
  return true;
}

}  // namespace corvatel
