#include "messaging/nick_messages.h"

namespace corvatel {

// Not wired yet: the nick and channel-list datagrams do not exist, so nothing
// is sent and the local nick stays.
int sendNickName(ChatContext&, std::string_view) { return 0; }
int requestChannels(ChatContext&, std::string_view) { return 0; }

}  // namespace corvatel
