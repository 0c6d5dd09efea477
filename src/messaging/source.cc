/*
 * Records where each user was last heard and finds the users a datagram's origin points to.
 * usersAtSource compares against the heardOn and replyAddress fields that recordSource writes, so
 * a user is found only after a handler has recorded a message from it.
 */
#include "messaging/source.h"

#include "messaging/dispatch.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

// Only the host part counts: for IPv4 the 4-byte address and for IPv6 the 16 bytes, so a different
// port still matches; any other family falls back to comparing the whole address.
bool sameHost(const SocketAddress& a, const SocketAddress& b) {
  if (a.family() != b.family()) return false;
  if (a.isIpv4()) return a.ipv4().sin_addr.s_addr == b.ipv4().sin_addr.s_addr;
  if (a.isIpv6()) return IN6_ARE_ADDR_EQUAL(&a.ipv6().sin6_addr, &b.ipv6().sin6_addr);
  return a == b;
}

}  // namespace

void recordSource(User& user, const IncomingMessage& message) {
  const MessageOrigin& origin = message.origin;
  user.heardOn = origin.receiver;
  // With no valid receiver, heardOn is still overwritten but the previous replyAddress is kept.
  if (!origin.receiver.valid()) return;
  user.replyAddress = origin.source;
  if (user.replyAddress.isIpv4() || user.replyAddress.isIpv6()) user.replyAddress.setPort(origin.receiverPort);
}

std::vector<User*> usersAtSource(const Registry& registry, const IncomingMessage& message) {
  return usersAtSource(registry, message.origin);
}

std::vector<User*> usersAtSource(const Registry& registry, const MessageOrigin& origin) {
  std::vector<User*> found;
  if (!origin.receiver.valid()) return found;
  for (User* user : registry.users()) {
    // The local user matches only the program's own datagrams, whatever address is stored for it;
    // a remote user must have been heard on this receiver at the same host.
    const bool atSource = registry.isLocal(*user)
                              ? origin.fromSelf
                              : user->heardOn == origin.receiver && sameHost(user->replyAddress, origin.source);
    if (atSource) found.push_back(user);
  }
  return found;
}

}  // namespace corvatel
