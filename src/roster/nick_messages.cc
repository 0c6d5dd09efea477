#include "roster/nick_messages.h"

namespace corvatel {

// Not wired yet: the nick and channel-list datagrams do not exist, so nothing
// is sent and the local nick stays.
int sendNickName(std::string_view) { return 0; }
int requestChannels(std::string_view) { return 0; }

}  // namespace corvatel
