// Texts, activity lines and topics of secure channels: SecureChannelMsg,
// SecureChannelMeMsg, SecureTopic (the topic for an accepted joiner) and
// SecureNewTopic. The text travels RC4-encrypted with the channel's key, a
// fresh key stream for every text, and is signed over its plain form; the
// receiver decrypts, then checks the signature, then shows it like the text of
// an ordinary channel.
//
// Every operation here is called with the registry's lock held. The senders
// return 0 after sending or after refusing their input with a message, and -1
// when the text could not be encrypted (nothing is then sent); sendSecureTopic
// returns the failed send's value otherwise.
#pragma once

#include <string_view>

namespace corvatel {

struct ChatContext;
struct Recipient;
class Dispatcher;

// A chat line, or an activity line ("/me") when `action` is set, to the joined
// secure channel `channelName`.
int sendSecureChannelMsg(ChatContext& chat, std::string_view channelName, std::string_view text, bool action);
// The complete topic as the topic and add commands composed it (ending in the
// setter's nick in parentheses).
int sendSecureNewTopic(ChatContext& chat, std::string_view channelName, std::string_view topic);
// The topic of the joined secure channel `channelName` to a joiner whose
// password matched. Nothing is sent when the channel is no longer joined.
int sendSecureTopic(ChatContext& chat, std::string_view channelName, std::string_view topic, const Recipient& recipient);

// Installs the handlers of SecureChannelMsg, SecureChannelMeMsg, SecureTopic
// and SecureNewTopic.
void installSecureTextHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
