// Password-protected channels: joining with the password, leaving, asking who
// is there, and their encrypted texts and topics. Each returns 0 after sending
// or after refusing its input with a message; joinSecureChannel returns -1
// when no key could be derived from the password.
#pragma once

#include <string_view>

namespace corvatel {

struct ChatContext;
struct Channel;

int joinSecureChannel(ChatContext& chat, std::string_view name, std::string_view password);  // the name with its '@'
int leaveSecureChannel(ChatContext& chat, std::string_view name);
int sendSecureHere(ChatContext& chat, std::string_view name);
// SecureLeave of a joined secure channel, as the network stop says goodbye.
int sendSecureLeave(ChatContext& chat, const Channel& channel);
// A chat line, or an activity line when `action` is set.
int sendSecureChannelMsg(ChatContext& chat, std::string_view channelName, std::string_view text, bool action);
int sendSecureNewTopic(ChatContext& chat, std::string_view channelName, std::string_view topic);

}  // namespace corvatel
