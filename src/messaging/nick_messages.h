// The local user's nick change and the request for another user's joined
// channels. Each returns 0 after sending or after refusing its input with a
// message, else the failed send's value.
#pragma once

#include <string_view>

namespace corvatel {

struct ChatContext;

int sendNickName(ChatContext& chat, std::string_view newNick);
int requestChannels(ChatContext& chat, std::string_view nick);

}  // namespace corvatel
