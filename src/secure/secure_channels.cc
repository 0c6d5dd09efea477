#include "secure/secure_channels.h"

namespace corvatel {

// Not wired yet: the secure-channel datagrams do not exist, so nothing is sent
// and no channel is joined.
int joinSecureChannel(std::string_view, std::string_view) { return 0; }
int leaveSecureChannel(std::string_view) { return 0; }
int sendSecureHere(std::string_view) { return 0; }
int sendSecureLeave(const Channel&) { return 0; }
int sendSecureChannelMsg(std::string_view, std::string_view, bool) { return 0; }
int sendSecureNewTopic(std::string_view, std::string_view) { return 0; }

}  // namespace corvatel
