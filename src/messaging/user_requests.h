// Requests the local user addresses to one other user: beep, ping, personal
// information, and the flood block. Each returns 0 after sending or after
// refusing its input with a message, else the failed send's value.
#pragma once

#include <string_view>

namespace corvatel {

struct ChatContext;

int beepUser(ChatContext& chat, std::string_view nick);
int pingUser(ChatContext& chat, std::string_view nick);
int requestInfo(ChatContext& chat, std::string_view nick);
// Blocks the user for `seconds` and tells it so.
int ignoreUser(ChatContext& chat, std::string_view nick, long long seconds);

}  // namespace corvatel
