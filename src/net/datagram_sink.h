// Where the receive path hands the datagrams it accepted: the network moves
// bytes and addresses and knows nothing of users or messages, so what a
// datagram means is decided behind this interface.
#pragma once

#include <cstdint>

#include "base/receiver_id.h"
#include "base/socket_address.h"
#include "protocol/datagram.h"

namespace corvatel {

struct ReceivedDatagram {
  Frame frame;                    // points into the receive buffer: valid during the call only
  SocketAddress source;           // the sender's address and port
  ReceiverId receiver;            // the receiver it arrived on
  std::uint16_t receiverPort = 0;  // that receiver's port: the one peers receive on
  bool fromSelf = false;          // sent by this program (source is one of its senders)
};

class DatagramSink {
 public:
  virtual ~DatagramSink() = default;
  // A datagram that passed the frame check and the duplicate and flood filter.
  // Called on a receive thread.
  virtual void onDatagram(const ReceivedDatagram& datagram) = 0;
  // The datagram was one too many from its source: it is dropped, and the
  // users heard at that source may be told so.
  virtual void onFlood(const ReceivedDatagram& datagram) = 0;
};

}  // namespace corvatel
