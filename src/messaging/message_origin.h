// Where a received message came from, as the receive path saw it: enough to
// answer the sender and to hand the message to its handler again later.
#pragma once

#include <cstdint>

#include "base/receiver_id.h"
#include "base/socket_address.h"

namespace corvatel {

struct MessageOrigin {
  ReceiverId receiver;             // the receiver it arrived on
  SocketAddress source;            // the sender's address and port
  std::uint16_t receiverPort = 0;  // the port peers receive on: where replies go
  bool fromSelf = false;           // the program's own datagram come back
};

}  // namespace corvatel
