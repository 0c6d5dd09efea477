// The two ways every message leaves the program: to everybody (every
// destination of the network) or to one user (the address the user was last
// heard at, through the sender linked to the receiver it was heard on). The
// message families send only through this interface, so tests can put a
// recorder in place of the network.
#pragma once

#include <cstdint>
#include <span>

#include "base/receiver_id.h"
#include "base/socket_address.h"

namespace corvatel {

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends to every destination; returns the datagram's length (0 for an empty
  // one). A destination the whole datagram did not reach is reported with
  // "Unable to send a message to %ls".
  virtual int sendToAll(std::span<const std::uint8_t> datagram) = 0;
  // Sends to `address` through the sender linked to the receiver `heardOn`;
  // returns the number of bytes sent (-1 when that receiver is not this
  // transport's), reporting a failure the same way.
  virtual int sendTo(ReceiverId heardOn, const SocketAddress& address, std::span<const std::uint8_t> datagram) = 0;
};

}  // namespace corvatel
