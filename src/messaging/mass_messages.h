// Private ("mass") messages to one user or to everybody. Each returns 0 after
// sending or after refusing its input with a message, else the failed send's
// value.
#pragma once

#include <string_view>

namespace corvatel {

struct ChatContext;

int sendMassTextMsg(ChatContext& chat, std::string_view nick, std::string_view text);
int sendMassTextMsgToAll(ChatContext& chat, std::string_view text);

}  // namespace corvatel
