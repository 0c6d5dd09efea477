// Where users are heard: the receive path knows the receiver and the source
// address of the datagram being handled; the handlers that learn or refresh a
// user record it here, so that replies to the user go back the same way.
#pragma once

#include <vector>

namespace corvatel {

struct User;
struct IncomingMessage;

// The user was heard through this message: `heardOn` becomes the message's
// receiver and `replyAddress` its source address (with the port replaced by
// the receiver's own port, the one peers receive on).
void recordSource(User& user, const IncomingMessage& message);

// The users, in list order, that this message came from as far as its source
// shows: the local user for the program's own datagram, a remote user heard on
// the same receiver from the same address.
std::vector<User*> usersAtSource(const IncomingMessage& message);

}  // namespace corvatel
