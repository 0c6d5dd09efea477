/*
 * Opens UDP sockets, shares them per family and port, and carries datagrams both ways through
 * them. SystemSockets::socketFor keeps weak references keyed by family and bound port, so a
 * request for a nonzero port already open reuses that PortSocket while some sender or receiver
 * still holds it; a request for port 0 always opens a new socket on a system-chosen port.
 * openSender and openReceiver first check that the interface address is local, then attach the
 * socket and set multicast send options or join groups. PortSocket::send reapplies each sender's
 * options under a lock, because several senders can share one socket. On arrival, receiverFor and
 * sentToEverybody judge a datagram by its destination address and arrival interface.
 */
#include "net/sockets.h"

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/verbose.h"
#include "console/output.h"
#include "net/packet_trace.h"

namespace corvatel {
namespace {

// Multicast defaults: IPv4 datagrams stay on the local network, IPv6 ones may
// cross one router.
constexpr int kDefaultIpv4TimeToLive = 1;
constexpr int kDefaultIpv6HopLimit = 2;

// The six characters std::isspace treats as blanks in the C locale, tested without a locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> splitAtBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t position = 0;
  while (position < text.size()) {
    while (position < text.size() && isBlank(text[position])) ++position;
    const std::size_t start = position;
    while (position < text.size() && !isBlank(text[position])) ++position;
    if (position > start) words.push_back(text.substr(start, position - start));
  }
  return words;
}

// Sets every option even after one fails and returns the first failure (0 when all took). Without
// a TTL, IPv4 uses 1 and IPv6 uses 2 hops. IPv4 names the outgoing interface by address, IPv6 by
// index.
int setMulticastOptions(int fd, const SocketAddress& interface, unsigned index, std::optional<int> timeToLive) {
  if (interface.isIpv4()) {
    int result = setSocketOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, timeToLive.value_or(kDefaultIpv4TimeToLive));
    const in_addr address = interface.ipv4().sin_addr;
    // This setsockopt is called directly, so its errno is kept only when the TTL call before it
    // succeeded.
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0 && result == 0) result = errno;
    return result;
  }
  const int hops = timeToLive.value_or(kDefaultIpv6HopLimit);
  int result = setSocketOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops);
  // The same hop value also limits datagrams sent to single IPv6 addresses.
  if (const int failed = setSocketOption(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, hops); result == 0) result = failed;
  if (const int failed = setSocketOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(index)); result == 0) {
    result = failed;
  }
  return result;
}

// Every unicast address of the interfaces of `query`; none when it cannot be asked.
std::vector<SocketAddress> localAddresses(const InterfaceQuery& query) {
  std::vector<SystemInterface> interfaces;
  std::vector<SocketAddress> addresses;
  // A query that reports failure gives an empty list rather than a partial one.
  if (!query || !query(interfaces)) return addresses;
  for (const SystemInterface& interface : interfaces) {
    addresses.insert(addresses.end(), interface.addresses.begin(), interface.addresses.end());
  }
  return addresses;
}

std::string textOf(const std::optional<std::string>& text) { return text.value_or("(null)"); }

}  // namespace

PortSocket::PortSocket(UniqueFd socket, int family, std::uint16_t port, std::vector<SocketAddress> localAddresses)
    : socket_(std::move(socket)), family_(family), port_(port), localAddresses_(std::move(localAddresses)) {}

// Memberships are kept per socket because receivers on one port share it; a group is recorded only
// after the system accepted the join.
int PortSocket::join(const SocketAddress& group, const SocketAddress& interfaceAddress, unsigned index) {
  const bool joined = std::any_of(memberships_.begin(), memberships_.end(), [&](const Membership& membership) {
    return membership.index == index && sameIp(membership.group, group);
  });
  // A second join of the same group on the same interface would fail: the
  // socket already takes the group's datagrams there.
  if (joined) return 0;
  if (const int failed = joinMulticastGroup(socket_.get(), group, interfaceAddress, index)) return failed;
  memberships_.push_back({group, index});
  return 0;
}

int PortSocket::applySendOptions(const Sender& sender) {
  // -1 without taking the lock when the sender has no interface.
  if (!sender.interface) return -1;
  std::lock_guard guard(sendLock_);
  return applyLocked({sender.interface->address, sender.interfaceIndex, sender.timeToLive});
}

int PortSocket::applyLocked(const SendOptions& options) {
  // The cached options are cleared first, so a failed attempt is retried by the next send instead
  // of being taken as applied.
  applied_.reset();
  const int result = setMulticastOptions(socket_.get(), options.interface, options.index, options.timeToLive);
  if (result == 0) applied_ = options;
  return result;
}

ssize_t PortSocket::send(const Sender& sender, const SocketAddress& destination, std::span<const std::uint8_t> bytes) {
  std::lock_guard guard(sendLock_);
  // Dereferences sender.interface, so callers must have checked it; sendDatagram does.
  const SendOptions options{sender.interface->address, sender.interfaceIndex, sender.timeToLive};
  // Should the options not take, the datagram still goes, as it would have
  // through a socket whose options failed when it was opened.
  if (applied_ != options) applyLocked(options);
  // The socket is bound to the wildcard address, so each datagram names its source address.
  return sendDatagramFrom(socket_.get(), bytes, destination, sender.interface->address);
}

Receiver* receiverFor(std::span<Receiver* const> receivers, const ArrivedDatagram& arrived,
                      std::span<const SocketAddress> localAddresses) {
  const SocketAddress& destination = arrived.destination;
  // Without a destination address, the datagram can only be given to a socket that is read for a
  // single receiver; with two or more it is dropped.
  if (!destination.isIpv4() && !destination.isIpv6()) return receivers.size() == 1 ? receivers.front() : nullptr;
  const auto onArrivalInterface = [&arrived](const Receiver* receiver) {
    return receiver->interfaceIndex == arrived.arrivalIndex;
  };
  // A group datagram goes to the first receiver on the arrival interface that joined that group,
  // and to no other receiver.
  if (isMulticast(destination)) {
    for (Receiver* receiver : receivers) {
      const auto& groups = receiver->groups;
      if (onArrivalInterface(receiver) && std::any_of(groups.begin(), groups.end(), [&](const SocketAddress& group) {
            return sameIp(group, destination);
          })) {
        return receiver;
      }
    }
    return nullptr;
  }
  Receiver* addressed = nullptr;
  // A unicast datagram goes to the receiver whose interface address it targets, preferring one on
  // the arrival interface; otherwise the first such receiver found takes it.
  for (Receiver* receiver : receivers) {
    if (!receiver->interface || !sameIp(receiver->interface->address, destination)) continue;
    // The same link-local address may be held by two interfaces.
    if (onArrivalInterface(receiver)) return receiver;
    if (!addressed) addressed = receiver;
  }
  if (addressed) return addressed;
  // A unicast datagram to a local address no receiver holds is for none of them.
  const bool local = std::any_of(localAddresses.begin(), localAddresses.end(),
                                 [&](const SocketAddress& address) { return sameIp(address, destination); });
  if (!destination.isIpv4() || local) return nullptr;
  const auto broadcastReceiver = std::find_if(receivers.begin(), receivers.end(), onArrivalInterface);
  return broadcastReceiver != receivers.end() ? *broadcastReceiver : nullptr;
}

// Compares only family and IP, never ports or scope ids; different families are never equal.
bool sameIp(const SocketAddress& a, const SocketAddress& b) {
  if (a.family() != b.family()) return false;
  if (a.isIpv4()) return a.ipv4().sin_addr.s_addr == b.ipv4().sin_addr.s_addr;
  if (a.isIpv6()) return IN6_ARE_ADDR_EQUAL(&a.ipv6().sin6_addr, &b.ipv6().sin6_addr);
  return false;
}

bool isMulticast(const SocketAddress& address) {
  if (address.isIpv4()) return IN_MULTICAST(ntohl(address.ipv4().sin_addr.s_addr));
  if (address.isIpv6()) return IN6_IS_ADDR_MULTICAST(&address.ipv6().sin6_addr);
  return false;
}

bool sentToEverybody(const ArrivedDatagram& arrived, std::span<const SocketAddress> localAddresses) {
  const SocketAddress& destination = arrived.destination;
  // A destination of unknown family counts as addressed to everybody.
  if (!destination.isIpv4() && !destination.isIpv6()) return true;
  if (isMulticast(destination)) return true;
  // A unicast destination that no local address holds is a broadcast, which everybody on the LAN
  // gets.
  return std::none_of(localAddresses.begin(), localAddresses.end(),
                      [&](const SocketAddress& address) { return sameIp(address, destination); });
}

// Returns 0 when the address is not local or the query fails; openSender and openReceiver take 0
// as "not local" and answer EADDRNOTAVAIL.
unsigned localInterfaceIndex(const SocketAddress& address, const InterfaceQuery& query) {
  std::vector<SystemInterface> interfaces;
  if (!query || !query(interfaces)) return 0;
  for (const SystemInterface& interface : interfaces) {
    for (const SocketAddress& listed : interface.addresses) {
      if (!sameIp(listed, address)) continue;
      // A link-local address belongs to the interface its scope names.
      if (address.scopeId() != 0 && listed.scopeId() != 0 && address.scopeId() != listed.scopeId()) continue;
      return interface.index;
    }
  }
  return 0;
}

std::shared_ptr<PortSocket> SystemSockets::socketFor(int family, std::uint16_t port, int& error) {
  if (port != 0) {
    // A failed lock means every holder has released the socket, so a new one is opened and
    // replaces this entry.
    if (const auto found = sockets_.find({family, port}); found != sockets_.end()) {
      if (std::shared_ptr<PortSocket> open = found->second.lock()) return open;
    }
  }
  UniqueFd socket = openUdpSocket(family);
  if (!socket) {
    // Opening failures report -1, not an errno value.
    error = -1;
    return nullptr;
  }
  const int fd = socket.get();
  // IPv4 sockets need SO_BROADCAST to send to broadcast addresses. IPV6_V6ONLY keeps an IPv6
  // socket off IPv4 traffic, so the same port can be opened for both families.
  error = family == AF_INET ? setSocketOption(fd, SOL_SOCKET, SO_BROADCAST, 1)
                            : setSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  // Another copy of the program on this machine may bind the port too.
  if (error == 0 && port != 0) error = setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (error == 0) error = bindWildcard(fd, family, port);
  // On failure the UniqueFd closes the socket, and `error` holds the first failing step.
  if (error != 0) return nullptr;
  // Room for a burst (a whole LAN answering at once) while the receive thread
  // is busy. The system caps the request at its own limit, which is enough
  // too, so neither a cap nor a refusal is worth a word.
  requestReceiveBuffer(fd, kReceiveBufferBytes);
  // The port actually bound: the system's choice for port 0, or the requested port if it cannot be
  // read.
  const std::uint16_t bound = boundPort(fd).value_or(port);
  // The local addresses are taken once here and later used by receiverFor and sentToEverybody for
  // this socket.
  auto opened = std::make_shared<PortSocket>(std::move(socket), family, bound, localAddresses(query_));
  sockets_[{family, bound}] = opened;
  return opened;
}

int SystemSockets::openSender(Sender& sender, const NetInterface& interface, std::uint16_t port,
                              std::optional<int> timeToLive) {
  // The sender is reset before anything can fail, so a failure leaves it with its interface but no
  // socket and port 0.
  sender.interface = &interface;
  sender.socket.reset();
  sender.port = 0;
  sender.timeToLive = timeToLive;
  const int family = interface.address.family();
  if (family != AF_INET && family != AF_INET6) return -1;
  // The socket is bound to the wildcard address; the interface address, which
  // sends carry as source, must be local as a bind to it would require.
  const unsigned index = localInterfaceIndex(interface.address, query_);
  if (index == 0) return EADDRNOTAVAIL;
  int error = 0;
  std::shared_ptr<PortSocket> socket = socketFor(family, port, error);
  if (!socket) return error;
  sender.port = socket->port();
  sender.interfaceIndex = index;
  sender.socket = std::move(socket);
  // The socket stays attached even when the options fail; send tries them again.
  return sender.socket->applySendOptions(sender);
}

int SystemSockets::openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                                std::optional<std::string_view> groups) {
  // The interface is set even when the steps below fail.
  receiver.interface = &interface;
  const int family = interface.address.family();
  if (family != AF_INET && family != AF_INET6) return -1;
  const unsigned index = localInterfaceIndex(interface.address, query_);
  if (index == 0) return EADDRNOTAVAIL;
  int error = 0;
  std::shared_ptr<PortSocket> socket = socketFor(family, port, error);
  if (!socket) return error;
  receiver.socket = socket;
  receiver.interfaceIndex = index;
  receiver.port = socket->port();
  // Until a datagram arrives, lastSource holds the receiver's own address and port.
  receiver.lastSource = interface.address;
  receiver.lastSource.setPort(receiver.port);
  // Arrival information supplies the destination address and arrival index that receiverFor and
  // sentToEverybody rely on.
  if (const int failed = enableArrivalInfo(socket->descriptor(), family)) return failed;

  const std::vector<std::string_view> groupTexts = splitAtBlanks(groups.value_or(""));
  // The wildcard binding already takes broadcasts; IPv6 has none.
  if (groupTexts.empty()) return family == AF_INET ? 0 : -1;
  int result = 0;
  for (const std::string_view text : groupTexts) {
    // Groups must be numeric addresses of the interface's family: "FFFE::2" on an IPv4 interface
    // fails.
    const std::optional<SocketAddress> group = numericAddress(text, family);
    if (!group) {
      result = -1;
      continue;
    }
    const bool listedTwice = std::any_of(receiver.groups.begin(), receiver.groups.end(),
                                         [&](const SocketAddress& joined) { return sameIp(joined, *group); });
    // As the system answers a second join of one group by one socket.
    result = listedTwice ? EADDRINUSE : socket->join(*group, interface.address, index);
    if (result == 0) receiver.groups.push_back(*group);
  }
  return result;
}

int resolveDestination(Destination& destination, std::string_view address, std::uint16_t port) {
  if (!destination.sender || !destination.sender->interface) return -1;
  // Parsed only as a numeric address in the sender's family, so a destination of the other family
  // fails with -1.
  std::optional<SocketAddress> resolved = numericAddress(address, destination.sender->interface->address.family());
  if (!resolved) return -1;
  resolved->setPort(port);
  destination.address = *resolved;
  return 0;
}

int sendDatagram(const Sender& sender, const SocketAddress& address, std::span<const std::uint8_t> bytes) {
  // A family mismatch returns -1 before anything is sent or traced.
  if (!sender.interface || address.family() != sender.interface->address.family()) return -1;
  const ssize_t sent = sender.socket ? sender.socket->send(sender, address, bytes) : -1;
  // The trace is printed whether or not the send worked, including when the sender has no socket.
  if (verbose().traceSent) {
    std::lock_guard block(console().lock());
    tracePacketHeader(bytes.size(), textOf(addressText(address)), textOf(addressText(sender.interface->address)),
                      sender.interface->address.isIpv6(), sender.port, TraceDirection::Sent);
    dumpPacket(bytes);
  }
  // The byte count sent, or a negative value when sending failed.
  return static_cast<int>(sent);
}

}  // namespace corvatel
