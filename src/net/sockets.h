// The sockets of the chat network: one socket per (family, port) shared by
// every sender and receiver on that port, the senders and receivers that use
// them, the destinations of messages for everybody, and the sending of one
// datagram.
//
// A socket bound to a unicast address receives neither multicast nor
// broadcast datagrams, and of several sockets bound to one port only one gets
// each unicast datagram. So a socket belongs to a (family, port), bound to the
// wildcard address of its family (see platform/udp_socket.h), and each sender
// and receiver keeps the address of its interface as its identity: datagrams
// leave with that address as source, and each datagram the socket receives is
// handed to the one receiver it belongs to (receiverFor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/receiver_id.h"
#include "base/socket_address.h"
#include "base/unique_fd.h"
#include "net/duplicate_window.h"
#include "net/heard_window.h"
#include "net/interfaces.h"
#include "platform/udp_socket.h"

namespace corvatel {

class Network;
struct Sender;

// The largest datagram taken in; a longer one is dropped whole.
inline constexpr std::size_t kMaxDatagram = 3000;

// The receive buffer asked for each socket: a few thousand of the protocol's
// short datagrams (with the system's bookkeeping of about 1 kB each) can wait.
inline constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;

// One bound UDP socket, shared by the senders and receivers of its (family,
// port); it closes with the last of them. Its receivers are read by one
// receive thread; any thread may send through it.
class PortSocket {
 public:
  // `localAddresses`: the machine's unicast addresses when the socket was
  // opened, to tell a broadcast from a datagram to another local address.
  PortSocket(UniqueFd socket, int family, std::uint16_t port, std::vector<SocketAddress> localAddresses = {});
  PortSocket(const PortSocket&) = delete;
  PortSocket& operator=(const PortSocket&) = delete;

  int descriptor() const { return socket_.get(); }
  int family() const { return family_; }
  std::uint16_t port() const { return port_; }  // the bound port (host byte order)
  const std::vector<SocketAddress>& localAddresses() const { return localAddresses_; }

  // Joins `group` on the interface with `index` (and `interfaceAddress`).
  // Joined already, for another receiver of the socket, counts as done.
  // Returns 0 or the errno of the failure. Only while the network is built.
  int join(const SocketAddress& group, const SocketAddress& interfaceAddress, unsigned index);

  // Sends through `sender` (which uses this socket): its multicast interface
  // and time-to-live or hop limits are socket options, so a send first puts
  // in place those of its sender when another sender's are. Returns the bytes
  // sent, or -1 with errno set.
  ssize_t send(const Sender& sender, const SocketAddress& destination, std::span<const std::uint8_t> bytes);
  // Puts the send options of `sender` in place. Returns 0 or a failure code.
  int applySendOptions(const Sender& sender);

 private:
  struct Membership {
    SocketAddress group;
    unsigned index;
  };
  // What identifies the send options of a sender.
  struct SendOptions {
    SocketAddress interface;
    unsigned index = 0;
    std::optional<int> timeToLive;
    friend bool operator==(const SendOptions&, const SendOptions&) = default;
  };
  int applyLocked(const SendOptions& options);

  UniqueFd socket_;
  int family_;
  std::uint16_t port_;
  std::vector<SocketAddress> localAddresses_;
  std::vector<Membership> memberships_;  // written only while the network is built
  std::mutex sendLock_;                  // one send and its options at a time
  std::optional<SendOptions> applied_;   // the send options in place; guarded by sendLock_
};

// A sender: the interface whose address its datagrams carry as source, and
// the socket of its port. Listed even when it could not be opened; sending
// through it then fails.
struct Sender {
  const NetInterface* interface = nullptr;  // the interface whose address its datagrams carry as source
  std::uint16_t port = 0;                   // the bound port (host byte order); 0 until bound
  std::shared_ptr<PortSocket> socket;       // none until bound
  unsigned interfaceIndex = 0;              // the index of the interface holding the address
  std::optional<int> timeToLive;            // as configured; none: the family's default
};

// A receiver: an interface and a port, read through the socket of that port
// by the socket's receive thread (net/receive_thread.h). Users heard on a
// receiver are answered through its linked sender.
class Receiver {
 public:
  const NetInterface* interface = nullptr;
  Sender* linkedSender = nullptr;
  Network* network = nullptr;  // the network that lists it
  ReceiverId id;               // its name outside the network layer, given when listed
  std::uint16_t port = 0;      // the bound port (host byte order)
  unsigned interfaceIndex = 0;  // the index of the interface holding its address
  std::vector<SocketAddress> groups;  // the multicast groups it joined on that interface
  // Its own address and port after opening; then the source of the datagram
  // being handled. Touched only by its socket's thread once that runs.
  SocketAddress lastSource;
  DuplicateWindow window;  // touched only by its socket's thread
  // The program's own datagrams come back on the primary receiver: copies of
  // them are dropped too, but they never count as a flood and never take room
  // in the window of the peers' datagrams.
  DuplicateWindow ownWindow;
  HeardWindow heard;  // what arrived in the last minute, for the network self-test
  std::shared_ptr<PortSocket> socket;  // none when it could not be bound
};

// The receiver among `receivers` (those reading one socket) that a datagram
// arriving as `arrived` belongs to, or none (the datagram is dropped):
// - sent to the address of a receiver's interface: that receiver (on an
//   interface holding the address, the receiver of the arrival interface);
// - multicast: the receiver of the arrival interface that joined the group;
// - IPv4 to an address that is not one of `localAddresses` (a broadcast): the
//   receiver of the arrival interface.
// Without arrival information a socket of one receiver hands it everything.
// Of two receivers that fit alike, the first listed.
Receiver* receiverFor(std::span<Receiver* const> receivers, const ArrivedDatagram& arrived,
                      std::span<const SocketAddress> localAddresses);

// Whether two addresses hold the same IP address (ports and IPv6 scopes
// aside), and whether an address is a multicast group.
bool sameIp(const SocketAddress& a, const SocketAddress& b);
bool isMulticast(const SocketAddress& address);

// Whether a datagram arriving as `arrived` was sent to a group or a broadcast
// address rather than to one of `localAddresses`; true when the system did
// not say where it was sent.
bool sentToEverybody(const ArrivedDatagram& arrived, std::span<const SocketAddress> localAddresses);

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
  // Opens `receiver` (whose linkedSender is set) on `port`, then joins each
  // group of `groups` (addresses separated by white space) on the interface.
  // Without groups an IPv4 receiver takes broadcasts and an IPv6 one fails.
  // Returns 0, else a failure code (with groups, the result of the last one).
  virtual int openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                           std::optional<std::string_view> groups) = 0;
};

// Opens real sockets: one per (family, port) for the network being built
// (port 0 gives a socket of its own, on a port the system chooses), shared by
// every sender and receiver of that port. Use one SystemSockets per network.
// A socket is only used for an address that one of the interfaces of `query`
// holds, as a bind to that address would require.
class SystemSockets : public SocketOpener {
 public:
  explicit SystemSockets(InterfaceQuery query = systemInterfaces()) : query_(std::move(query)) {}
  int openSender(Sender& sender, const NetInterface& interface, std::uint16_t port,
                 std::optional<int> timeToLive) override;
  int openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                   std::optional<std::string_view> groups) override;

 private:
  // The open socket of (family, port), or a new one bound to it. None, with
  // `error` set, when it cannot be opened.
  std::shared_ptr<PortSocket> socketFor(int family, std::uint16_t port, int& error);

  InterfaceQuery query_;
  std::map<std::pair<int, std::uint16_t>, std::weak_ptr<PortSocket>> sockets_;
};

// Converts the numeric address text, in the family of the destination's
// sender, with `port`. Returns 0, else -1 (also without a sender).
int resolveDestination(Destination& destination, std::string_view address, std::uint16_t port);

// Sends one datagram through `sender`. Returns the number of bytes sent, or -1
// when the address is not of the sender's family (nothing is sent then) or the
// send failed. With the traceSent flag every attempted send is traced, failed
// ones too.
int sendDatagram(const Sender& sender, const SocketAddress& address, std::span<const std::uint8_t> bytes);

// The index of the interface of `query` that holds `address` (its port is not
// looked at); 0 when none does.
unsigned localInterfaceIndex(const SocketAddress& address, const InterfaceQuery& query);

}  // namespace corvatel
