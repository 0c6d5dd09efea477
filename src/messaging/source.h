// Where users are heard: the handlers that learn or refresh a user record the
// receiver and source address of the message, so that replies to the user go
// back the same way; and the users a message came from as far as its source
// address shows.
#pragma once

#include <vector>

namespace corvatel {

struct User;
struct IncomingMessage;
struct MessageOrigin;
class Registry;

// The user was heard through this message: `heardOn` becomes the message's
// receiver and `replyAddress` its source address with the port replaced by
// the receiver's own (the one peers receive on).
void recordSource(User& user, const IncomingMessage& message);

// The users, in list order, that this message came from as far as its source
// shows: the local user for the program's own datagram, and every remote user
// heard on the same receiver at the same address (IPv4: 4 bytes, IPv6: 16
// bytes; ports, flow and scope not compared).
std::vector<User*> usersAtSource(const Registry& registry, const IncomingMessage& message);
// The same for any datagram from `origin`, whatever its type.
std::vector<User*> usersAtSource(const Registry& registry, const MessageOrigin& origin);

}  // namespace corvatel
