// Two participants with one nick cannot see each other: each takes the
// other's datagrams for its own user's and refuses their signatures, and
// nothing on the wire says why. When a datagram from an address and port that
// are not this program's announces the local user's nick, the local user is
// told once per such address. Nothing is sent and the datagram is handled as
// it would be without the warning.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace corvatel {

struct ChatContext;
struct IncomingMessage;

// The addresses already warned about; used under the registry's lock.
class SharedNickWarnings {
 public:
  // True the first time `address` is given.
  bool firstTime(const std::string& address) { return warned_.insert(address).second; }

 private:
  std::set<std::string> warned_;
};

// Prints "Another participant at ADDRESS uses your nick NICK; choose another
// with /nick NAME" in the local user's colour when `announcedNick` is the
// local user's nick (as it would be stored) and `message` is not the
// program's own, once per source address.
void warnIfSharedNick(ChatContext& chat, const IncomingMessage& message, std::string_view announcedNick);

}  // namespace corvatel
