// The sockets of the chat network: senders, receivers with their multicast
// groups, the destinations of messages for everybody, and the sending of one
// datagram.
//
// Every socket is bound to the wildcard address of its family (see
// platform/udp_socket.h) and keeps the address of its interface as its
// identity: datagrams leave with that address as source, and a receiver keeps
// only datagrams that arrived on its interface or were sent to its address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/receiver_id.h"
#include "base/socket_address.h"
#include "base/unique_fd.h"
#include "net/duplicate_window.h"
#include "net/interfaces.h"

namespace corvatel {

class Network;

// The largest datagram taken in; a longer one is dropped whole.
inline constexpr std::size_t kMaxDatagram = 3000;

// A sending socket. Listed even when it could not be opened; sending through
// it then fails.
struct Sender {
  const NetInterface* interface = nullptr;  // the interface whose address its datagrams carry as source
  std::uint16_t port = 0;                   // the bound port (host byte order); 0 until bound
  UniqueFd socket;                          // invalid until bound
  unsigned interfaceIndex = 0;              // the index of the interface holding the address
};

// A receiving socket, either its own or its linked sender's, with the state of
// the thread that reads it (net/receive_thread.h). Users heard on a receiver
// are answered through its linked sender.
class Receiver {
 public:
  const NetInterface* interface = nullptr;
  Sender* linkedSender = nullptr;
  Network* network = nullptr;  // the network that lists it
  ReceiverId id;               // its name outside the network layer, given when listed
  std::uint16_t port = 0;      // the bound port (host byte order)
  unsigned interfaceIndex = 0;  // datagrams arriving on another interface are not for it; 0: any
  // Its own address and port after opening; then the source of the datagram
  // being handled. Touched only by the receiver's thread once it runs.
  SocketAddress lastSource;
  DuplicateWindow window;  // touched only by the receiver's thread
  UniqueFd ownSocket;      // invalid when it shares its linked sender's socket
  bool sharesSenderSocket = false;

  // The socket to read; -1 when it has none.
  int descriptor() const;
};

// Where messages for everybody go, and through which sender.
struct Destination {
  Sender* sender = nullptr;
  SocketAddress address;  // AF_UNSPEC until resolved
};

// Opening sockets for the network being built. The configuration reader is
// given one, so that it can be exercised without touching the system.
class SocketOpener {
 public:
  virtual ~SocketOpener() = default;
  // Binds `sender` to `port` (0: the system chooses) for the interface and sets
  // its time-to-live (IPv4, 1 without one) or hop limits (IPv6, 2 without one)
  // and its multicast interface. Returns 0, else a failure code; a sender that
  // could not be bound has no socket.
  virtual int openSender(Sender& sender, const NetInterface& interface, std::uint16_t port,
                         std::optional<int> timeToLive) = 0;
  // Opens `receiver` (whose linkedSender is set) on `port`: it shares the
  // linked sender's socket when that is bound to the same port, else binds a
  // socket of its own. Then joins each group of `groups` (addresses separated
  // by white space) on the interface. Without groups an IPv4 receiver takes
  // broadcasts and an IPv6 one fails. Returns 0, else a failure code (with
  // groups, the result of the last one).
  virtual int openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                           std::optional<std::string_view> groups) = 0;
};

// Opens real sockets. A socket is only bound for an address that one of the
// interfaces of `query` holds, as a bind to that address would require.
class SystemSockets : public SocketOpener {
 public:
  explicit SystemSockets(InterfaceQuery query = systemInterfaces()) : query_(std::move(query)) {}
  int openSender(Sender& sender, const NetInterface& interface, std::uint16_t port,
                 std::optional<int> timeToLive) override;
  int openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                   std::optional<std::string_view> groups) override;

 private:
  InterfaceQuery query_;
};

// Converts the numeric address text, in the family of the destination's
// sender, with `port`. Returns 0, else -1 (also without a sender).
int resolveDestination(Destination& destination, std::string_view address, std::uint16_t port);

// Sends one datagram through `sender`. Returns the number of bytes sent, or -1
// when the address is not of the sender's family (nothing is sent then) or the
// send failed. With the traceSent flag every attempted send is traced, failed
// ones too.
int sendDatagram(const Sender& sender, const SocketAddress& address, std::span<const std::uint8_t> bytes);

// Whether `arrived` (the interface a datagram came in on, 0 when unknown) and
// `destination` (the address it was sent to) make it one for `receiver`: it
// came in on the receiver's interface or was sent to its own address.
bool arrivedFor(const Receiver& receiver, unsigned arrived, const SocketAddress& destination);

// The index of the interface of `query` that holds `address` (its port is not
// looked at); 0 when none does.
unsigned localInterfaceIndex(const SocketAddress& address, const InterfaceQuery& query);

}  // namespace corvatel
