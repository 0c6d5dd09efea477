// Password-protected ("secure") channels: joining with a password, the
// members' answers, asking who is there, and leaving. Their texts and topics
// are in messaging/secure_texts.h.
//
// Nobody sends the password: the joiner broadcasts SecureJoin with the MD5
// digest of it, every member compares it with its own and answers with
// ReplySecureJoin, and members take the joiner in only when the digests are
// equal. Every message of the family is signed. Every operation here is called
// with the registry's lock held. Each returns 0 after sending or after
// refusing its input with a message; joinSecureChannel returns -1 when no key
// could be derived from the password, and the answers to one user return the
// failed send's value.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "messaging/secure_texts.h"
#include "secure/crypto.h"

namespace corvatel {

struct ChatContext;
struct Channel;
struct Recipient;
class Dispatcher;

// The sjoin command: the name with its '@'. The channel becomes joined and
// current at once, holding the digest and the key; the joined line is printed
// when the program's own SecureJoin comes back.
int joinSecureChannel(ChatContext& chat, std::string_view name, std::string_view password);
// What sjoin does once the key is derived: sends SecureJoin with the digest
// and joins the channel here with the digest and the key, printing nothing.
// False when the name is taken by an ordinary channel (nothing is joined then).
bool enterSecureChannel(ChatContext& chat, std::string_view name, const PasswordDigest& digest,
                        std::shared_ptr<ChannelKey> key);
// The leave command for a secure channel: SecureLeave, then the channel is
// left here (and freed with its key when nobody else is known in it).
int leaveSecureChannel(ChatContext& chat, std::string_view name);
// The here command for a secure channel, and the joiner once accepted.
int sendSecureHere(ChatContext& chat, std::string_view name);
// SecureLeave of a joined secure channel, as the network stop says goodbye.
int sendSecureLeave(ChatContext& chat, const Channel& channel);

// The answer to another user's SecureJoin: 1 when its digest matched ours, else 0.
inline constexpr std::uint8_t kSecureJoinAccepted = 1;
inline constexpr std::uint8_t kSecureJoinRefused = 0;
int sendReplySecureJoin(ChatContext& chat, std::string_view channelName, std::uint8_t result, const Recipient& recipient);
int sendReplySecureHere(ChatContext& chat, std::string_view channelName, const Recipient& recipient);

// Installs the handlers of the whole secure family, texts and topics included.
void installSecureChannelHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
