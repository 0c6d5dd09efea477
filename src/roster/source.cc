#include "roster/source.h"

#include "protocol/dispatch.h"
#include "roster/user.h"

namespace corvatel {

// The receive path does not hand over the source address yet: only the
// receiver is recorded, and no user can be matched by address.
void recordSource(User& user, const IncomingMessage& message) { user.heardOn = message.receiver; }

std::vector<User*> usersAtSource(const IncomingMessage&) { return {}; }

}  // namespace corvatel
