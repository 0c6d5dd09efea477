#include "messaging/mass_messages.h"

namespace corvatel {

// Not wired yet: the mass-message datagrams do not exist, so nothing is sent.
int sendMassTextMsg(ChatContext&, std::string_view, std::string_view) { return 0; }
int sendMassTextMsgToAll(ChatContext&, std::string_view) { return 0; }

}  // namespace corvatel
