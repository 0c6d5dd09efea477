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
#include <memory>
#include <span>
#include <vector>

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

// Room for up to `count` datagrams of at most `capacity` bytes each, taken
// off a socket by one system call (receiveBatch). Allocated once, reused for
// every batch.
class DatagramBatch {
 public:
  DatagramBatch(std::size_t count, std::size_t capacity);
  ~DatagramBatch();
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // The datagrams of the last batch taken.
  std::size_t size() const { return size_; }
  std::size_t slots() const { return arrived_.size(); }
  const ArrivedDatagram& arrived(std::size_t index) const { return arrived_[index]; }
  // The bytes of datagram `index` (its first `length`, as far as they fit).
  std::span<const std::uint8_t> bytes(std::size_t index) const;

 private:
  friend int receiveBatch(int fd, DatagramBatch& batch);
  struct Slots;  // the system's per-datagram headers, hidden from includers
  std::size_t capacity_;
  std::vector<std::uint8_t> storage_;  // `capacity_` bytes per slot
  std::vector<ArrivedDatagram> arrived_;
  std::unique_ptr<Slots> slots_;
  std::size_t size_ = 0;
};

// Takes the datagrams waiting on `fd`, as many as `batch` holds, with one
// system call that never blocks. Returns 0 with batch.size() >= 1, or the
// errno of the failure (EAGAIN when none is waiting; batch.size() is 0 then).
int receiveBatch(int fd, DatagramBatch& batch);

// The local address the system's routes would send a datagram to
// `destination` from when no interface is named: a fresh UDP socket is
// connected to it, which sends nothing. Returns 0 with `source` set, or the
// errno of the failure (ENETUNREACH when no route leads there).
int routeSource(const SocketAddress& destination, SocketAddress& source);

// Asks the system for a receive buffer of `bytes` on `fd`, so that a burst
// waits in the kernel instead of being dropped. The system may grant less
// (it caps the request at its own limit without failing). Returns 0 or the
// errno of the failure.
int requestReceiveBuffer(int fd, int bytes);

}  // namespace corvatel
