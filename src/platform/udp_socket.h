// UDP sockets as the chat network uses them on Linux. A socket bound to a
// unicast address receives neither multicast nor broadcast datagrams, so the
// network binds the wildcard address of the family and instead
// - learns for each datagram the interface it arrived on and the address it
//   was sent to, to keep only what the bound interface would have received;
// - names the source address of each datagram it sends.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/socket_address.h"
#include "base/unique_fd.h"

namespace corvatel {

// A UDP socket of `family` (AF_INET or AF_INET6), not inherited by programs
// started later. Invalid when the system refuses (errno tells why).
UniqueFd openUdpSocket(int family);

// setsockopt with an int value. Returns 0 or the errno of the failure.
int setSocketOption(int fd, int level, int name, int value);

// Binds to the wildcard address of `family` with `port` (0: the system
// chooses). Returns 0 or the errno of the failure.
int bindWildcard(int fd, int family, std::uint16_t port);

// The port the socket is bound to; nothing when the system cannot say.
std::optional<std::uint16_t> boundPort(int fd);

// Asks for the arrival interface and destination address of every datagram
// (see ArrivedDatagram) and limits multicast to the groups this socket joined
// itself. Returns 0 or the errno of the first failure.
int enableArrivalInfo(int fd, int family);

// Joins the multicast `group` on the interface with index `interfaceIndex`
// (IPv4: also named by its address). Returns 0 or the errno of the failure.
int joinMulticastGroup(int fd, const SocketAddress& group, const SocketAddress& interfaceAddress,
                       unsigned interfaceIndex);

// Sends one datagram to `destination` with `source` (its address only; an
// IPv6 link-local source's scope id names its interface) as source address.
// Returns the number of bytes sent, or -1 with errno set.
ssize_t sendDatagramFrom(int fd, std::span<const std::uint8_t> bytes, const SocketAddress& destination,
                         const SocketAddress& source);

struct ArrivedDatagram {
  std::size_t length = 0;     // bytes placed in the buffer
  bool truncated = false;     // the datagram was longer than the buffer; its rest is lost
  SocketAddress source;       // with its port
  SocketAddress destination;  // the address it was sent to, port 0; AF_UNSPEC when unknown
  unsigned arrivalIndex = 0;  // the interface it arrived on; 0 when unknown
};

// Takes one waiting datagram without blocking. Returns 0, or the errno of the
// failure (EAGAIN when none is waiting).
int receiveDatagram(int fd, std::span<std::uint8_t> buffer, ArrivedDatagram& arrived);

}  // namespace corvatel
