// Requests the local user addresses to one other user: beep, ping, personal
// information, and the flood block; their answers; and the handlers of Beep,
// PingPong, Info, ReplyInfo and Flood. Every datagram here goes to one user
// where it was last heard, unsigned. Each command returns 0 after sending or
// after refusing its input with a message, else the failed send's value.
// Everything is called with the registry's lock held; answers go out at once.
#pragma once

#include <string_view>

namespace corvatel {

struct ChatContext;
struct MessageOrigin;
struct User;
class Dispatcher;
class Registry;

// The checks every command addressed to one user makes on its nick, printing
// the refusal ("Recipient is not specified", "Recipient is not in the list of
// users", "Recipient is temporary blocked"): the user to address, or none.
// The lookup counts as hearing from the user.
User* findRecipient(Registry& registry, std::string_view nick);

int beepUser(ChatContext& chat, std::string_view nick);
int pingUser(ChatContext& chat, std::string_view nick);
int requestInfo(ChatContext& chat, std::string_view nick);
// Blocks the user for `seconds` and tells it so.
int ignoreUser(ChatContext& chat, std::string_view nick, long long seconds);

// PingPong to the user: a request (counted in its pendingPings once it went
// out whole) or, with `reply`, the answer to one. Carries the local public key.
int sendPingPong(ChatContext& chat, User& user, bool reply);
// Flood to the user; only once it went out whole the user is ignored for
// `seconds` (from its lastHeard) and the ignoring line is printed.
int sendFlood(ChatContext& chat, User& user, long long seconds);
int sendBeepConfirm(ChatContext& chat, const User& user);
int sendReplyInfo(ChatContext& chat, const User& user);

// The receive path found a datagram's source flooding: every remote user
// heard there and not yet ignored gets a Flood for `seconds` and is ignored.
void blockFloodingSource(ChatContext& chat, const MessageOrigin& origin, long long seconds);

// Installs the handlers of Beep, PingPong, Info, ReplyInfo and Flood.
void installUserRequestHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
