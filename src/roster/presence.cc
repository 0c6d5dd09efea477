#include "roster/presence.h"

#include <mutex>

#include "base/locks.h"
#include "roster/registry.h"

namespace corvatel {

// Not wired yet: the presence datagrams do not exist, so nothing is sent and
// the registry is left as it is.
int joinChannel(std::string_view) { return 0; }
int leaveChannel(std::string_view) { return 0; }
int sendList() { return 0; }
int sendHere(std::string_view) { return 0; }

// No Leave is sent yet; the registry is emptied all the same, since the users
// in it were heard on receivers that are about to close.
void leaveAllChannels() {
  std::lock_guard roster(rosterLock());
  registry().clearAllButLocalUser();
}

}  // namespace corvatel
