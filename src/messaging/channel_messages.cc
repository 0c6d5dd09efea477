#include "messaging/channel_messages.h"

namespace corvatel {

// Not wired yet: the channel datagrams do not exist, so nothing is sent.
int sendChannelMsg(std::string_view, std::string_view, bool) { return 0; }
int sendNewTopic(std::string_view, std::string_view) { return 0; }

}  // namespace corvatel
