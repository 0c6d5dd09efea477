#include "messaging/secure_channels.h"

namespace corvatel {

// Not wired yet: the secure-channel datagrams do not exist, so nothing is sent
// and no channel is joined.
int joinSecureChannel(ChatContext&, std::string_view, std::string_view) { return 0; }
int leaveSecureChannel(ChatContext&, std::string_view) { return 0; }
int sendSecureHere(ChatContext&, std::string_view) { return 0; }
int sendSecureLeave(ChatContext&, const Channel&) { return 0; }
int sendSecureChannelMsg(ChatContext&, std::string_view, std::string_view, bool) { return 0; }
int sendSecureNewTopic(ChatContext&, std::string_view, std::string_view) { return 0; }

}  // namespace corvatel
