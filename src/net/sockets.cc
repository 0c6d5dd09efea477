#include "net/sockets.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "base/verbose.h"
#include "console/output.h"
#include "net/packet_trace.h"
#include "platform/udp_socket.h"

namespace corvatel {
namespace {

// Multicast defaults: IPv4 datagrams stay on the local network, IPv6 ones may
// cross one router.
constexpr int kDefaultIpv4TimeToLive = 1;
constexpr int kDefaultIpv6HopLimit = 2;

bool sameIp(const SocketAddress& a, const SocketAddress& b) {
  if (a.family() != b.family()) return false;
  if (a.isIpv4()) return a.ipv4().sin_addr.s_addr == b.ipv4().sin_addr.s_addr;
  if (a.isIpv6()) return IN6_ARE_ADDR_EQUAL(&a.ipv6().sin6_addr, &b.ipv6().sin6_addr);
  return false;
}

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

int setMulticastOptions(int fd, const NetInterface& interface, unsigned index, std::optional<int> timeToLive) {
  if (interface.address.isIpv4()) {
    int result = setSocketOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, timeToLive.value_or(kDefaultIpv4TimeToLive));
    const in_addr address = interface.address.ipv4().sin_addr;
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0 && result == 0) result = errno;
    return result;
  }
  const int hops = timeToLive.value_or(kDefaultIpv6HopLimit);
  int result = setSocketOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops);
  if (const int failed = setSocketOption(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, hops); result == 0) result = failed;
  if (const int failed = setSocketOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(index)); result == 0) {
    result = failed;
  }
  return result;
}

std::string textOf(const std::optional<std::string>& text) { return text.value_or("(null)"); }

}  // namespace

int Receiver::descriptor() const {
  if (ownSocket) return ownSocket.get();
  if (sharesSenderSocket && linkedSender) return linkedSender->socket.get();
  return -1;
}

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

int SystemSockets::openSender(Sender& sender, const NetInterface& interface, std::uint16_t port,
                              std::optional<int> timeToLive) {
  sender.interface = &interface;
  sender.socket.reset();
  sender.port = 0;
  const int family = interface.address.family();
  if (family != AF_INET && family != AF_INET6) return -1;
  UniqueFd socket = openUdpSocket(family);
  if (!socket) return -1;
  const int fd = socket.get();
  if (const int failed = family == AF_INET ? setSocketOption(fd, SOL_SOCKET, SO_BROADCAST, 1)
                                           : setSocketOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1)) {
    return failed;
  }
  if (port != 0) {
    if (const int failed = setSocketOption(fd, SOL_SOCKET, SO_REUSEADDR, 1)) return failed;
  }
  // The socket is bound to the wildcard address (a receiver may come to share
  // it); the interface address, which sends carry as source, must be local as
  // a bind to it would require.
  const unsigned index = localInterfaceIndex(interface.address, query_);
  if (index == 0) return EADDRNOTAVAIL;
  if (const int failed = bindWildcard(fd, family, port)) return failed;
  sender.port = boundPort(fd).value_or(port);
  sender.interfaceIndex = index;
  sender.socket = std::move(socket);
  return setMulticastOptions(fd, interface, index, timeToLive);
}

int SystemSockets::openReceiver(Receiver& receiver, const NetInterface& interface, std::uint16_t port,
                                std::optional<std::string_view> groups) {
  receiver.interface = &interface;
  const int family = interface.address.family();
  if (family != AF_INET && family != AF_INET6) return -1;
  const unsigned index = localInterfaceIndex(interface.address, query_);
  const Sender* linked = receiver.linkedSender;
  int fd = -1;
  if (linked && linked->socket && linked->port == port) {
    receiver.sharesSenderSocket = true;
    fd = linked->socket.get();
  } else {
    UniqueFd socket = openUdpSocket(family);
    if (!socket) return -1;
    if (const int failed = setSocketOption(socket.get(), SOL_SOCKET, SO_REUSEADDR, 1)) return failed;
    if (family == AF_INET6) {
      if (const int failed = setSocketOption(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, 1)) return failed;
    }
    if (index == 0) return EADDRNOTAVAIL;
    if (const int failed = bindWildcard(socket.get(), family, port)) return failed;
    fd = socket.get();
    receiver.ownSocket = std::move(socket);
  }
  receiver.interfaceIndex = index;
  receiver.port = boundPort(fd).value_or(port);
  receiver.lastSource = interface.address;
  receiver.lastSource.setPort(receiver.port);
  if (const int failed = enableArrivalInfo(fd, family)) return failed;

  const std::vector<std::string_view> groupTexts = splitAtBlanks(groups.value_or(""));
  // The wildcard binding already takes broadcasts; IPv6 has none.
  if (groupTexts.empty()) return family == AF_INET ? 0 : -1;
  int result = 0;
  for (const std::string_view text : groupTexts) {
    const std::optional<SocketAddress> group = numericAddress(text, family);
    result = group ? joinMulticastGroup(fd, *group, interface.address, index) : -1;
  }
  return result;
}

int resolveDestination(Destination& destination, std::string_view address, std::uint16_t port) {
  if (!destination.sender || !destination.sender->interface) return -1;
  std::optional<SocketAddress> resolved = numericAddress(address, destination.sender->interface->address.family());
  if (!resolved) return -1;
  resolved->setPort(port);
  destination.address = *resolved;
  return 0;
}

int sendDatagram(const Sender& sender, const SocketAddress& address, std::span<const std::uint8_t> bytes) {
  if (!sender.interface || address.family() != sender.interface->address.family()) return -1;
  const ssize_t sent = sender.socket ? sendDatagramFrom(sender.socket.get(), bytes, address, sender.interface->address)
                                     : -1;
  if (verbose().traceSent) {
    std::lock_guard block(console().lock());
    tracePacketHeader(bytes.size(), textOf(addressText(address)), textOf(addressText(sender.interface->address)),
                      sender.interface->address.isIpv6(), sender.port, TraceDirection::Sent);
    dumpPacket(bytes);
  }
  return static_cast<int>(sent);
}

bool arrivedFor(const Receiver& receiver, unsigned arrived, const SocketAddress& destination) {
  if (receiver.interfaceIndex == 0 || arrived == 0 || arrived == receiver.interfaceIndex) return true;
  return receiver.interface && sameIp(destination, receiver.interface->address);
}

}  // namespace corvatel
