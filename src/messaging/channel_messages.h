// Texts, activity lines and topics sent to an ordinary channel. Each returns 0
// after sending or after refusing its input with a message.
#pragma once

#include <string_view>

namespace corvatel {

// A chat line, or an activity line ("/me") when `action` is set.
int sendChannelMsg(std::string_view channelName, std::string_view text, bool action);
int sendNewTopic(std::string_view channelName, std::string_view topic);

}  // namespace corvatel
