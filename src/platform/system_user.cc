/*
 * Looks up the effective user's login name in the password database through getpwuid_r.
 */
#include "platform/system_user.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace corvatel {

std::string accountName() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A failed lookup, including ERANGE when 16384 bytes are too few, or no entry, gives an empty
  // name.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
    return {};
  }
  return found->pw_name;
}

}  // namespace corvatel
