// Key recovery. A user learned from a message that carries no public key
// (ReplyHere, Here) signs everything it sends, and its messages cannot be
// checked until its key arrives. Instead of dropping them, the handler of a
// signed message holds a message from such a user and the user is asked for
// its key with a PingPong request, whose answer carries it. When the key
// arrives (in that answer, a ReplyList or a Join of #Main) the dispatcher
// hands the held messages to their handlers again, in the order they came, as
// if they had just arrived; when none comes within the hold time they are
// dropped, as an unverifiable message always was. A known key that does not
// verify a signature is no reason to wait: such a message is dropped at once.
// With message diagnostics on each step is said. Everything here is called
// with the registry's lock held.
#pragma once

#include <vector>

#include "messaging/held_messages.h"

namespace corvatel {

struct ChatContext;
struct IncomingMessage;
struct User;

// For the handler of a signed message, at its signature check: true when
// `sender` is a remote user whose key is not known. The message has then been
// held (or dropped, when too many are held) and the user asked for its key at
// most once a minute; the handler stops there. False when the signature can
// be checked as usual.
bool heldForMissingKey(ChatContext& chat, const IncomingMessage& message, User& sender);

// Drops the held messages whose hold time is over.
void expireHeldMessages(ChatContext& chat);

// For the dispatcher after each message: takes out, per user, the held
// messages whose sender's key is known now.
std::vector<HeldMessages::Batch> releasedHeldMessages(ChatContext& chat);

}  // namespace corvatel
