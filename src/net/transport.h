// The two ways every message leaves the program: to everybody (every
// destination of the network) or to one user (the address the user was last
// heard at, through the sender linked to the receiver it was heard on). The
// message families send only through these, so tests can put a recorder in
// place of the network.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace corvatel {

struct User;

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends to every destination; returns the datagram's length (0 for an empty
  // one). A destination the whole datagram did not reach is reported with
  // "Unable to send a message to %ls".
  virtual int sendToAll(std::span<const std::uint8_t> datagram) = 0;
  // Sends to one user; returns the number of bytes sent, reporting a failure
  // the same way.
  virtual int sendToUser(const User& user, std::span<const std::uint8_t> datagram) = 0;
};

// The transport in use: the running network, or one that sends nothing while
// the network is stopped. Any thread may take it; a send holds it to its end,
// so replacing the transport never pulls it from under a send in progress.
std::shared_ptr<Transport> currentTransport();
// Puts `replacement` in place (nullptr: back to the default) and returns the
// previous one.
std::shared_ptr<Transport> replaceTransport(std::shared_ptr<Transport> replacement);

inline int sendToAll(std::span<const std::uint8_t> datagram) { return currentTransport()->sendToAll(datagram); }
inline int sendToUser(const User& user, std::span<const std::uint8_t> datagram) {
  return currentTransport()->sendToUser(user, datagram);
}

}  // namespace corvatel
