#include "roster/presence.h"

namespace corvatel {

// Not wired yet: the presence datagrams do not exist, so nothing is sent and
// the registry is left as it is.
int joinChannel(std::string_view) { return 0; }
int leaveChannel(std::string_view) { return 0; }
int sendList() { return 0; }
int sendHere(std::string_view) { return 0; }

}  // namespace corvatel
