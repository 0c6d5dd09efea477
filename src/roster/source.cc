/*
 * Links received messages to registry users. It records a message's receiver as where a user was
 * heard, and collects, in list order, the users that nextUserAtSource matches for a message's
 * receiver.
 */
#include "roster/source.h"

#include "net/network.h"
#include "protocol/dispatch.h"
#include "roster/registry.h"

namespace corvatel {

void recordSource(User& user, const IncomingMessage& message) { corvatel::recordSource(user, message.receiver); }

std::vector<User*> usersAtSource(const IncomingMessage& message) {
  std::vector<User*> found;
  const std::vector<User*>& users = registry().users();
  // The loop ends when nextUserAtSource returns an index at or past the end of the list.
  for (std::size_t i = nextUserAtSource(0, message.receiver); i < users.size();
       i = nextUserAtSource(i + 1, message.receiver)) {
    found.push_back(users[i]);
  }
  return found;
}

}  // namespace corvatel
