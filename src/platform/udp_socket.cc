/*
 * Wraps Linux UDP sockets, reporting failure as an errno value with 0 for success. Sending passes
 * a packet-info control message to sendmsg to pick the source address. Receiving fills a
 * DatagramBatch in one recvmmsg call, through Slots whose headers point at the batch's storage,
 * the source address buffers and the control buffers, and decodes each datagram's arrival info.
 * routeSource learns which local address routing would use for a destination by connecting a probe
 * socket, which sends nothing.
 */
#include "platform/udp_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvatel {
namespace {

// errno is read right after the call, so the system call must be this function's argument with
// nothing run in between.
int result(int status) { return status == 0 ? 0 : errno; }

// The port a route probe connects to when its destination names none: any
// port will do, as nothing is sent (9 is the discard service).
constexpr std::uint16_t kProbePort = 9;

// Room for the one control message a send or a receive carries.
union ControlBuffer {
  // The union is as large as the larger control message, and its cmsghdr member gives the
  // alignment CMSG_FIRSTHDR expects.
  char ipv4[CMSG_SPACE(sizeof(in_pktinfo))];
  char ipv6[CMSG_SPACE(sizeof(in6_pktinfo))];
  cmsghdr align;
};

}  // namespace

// The returned UniqueFd is empty on failure, with errno left by socket.
UniqueFd openUdpSocket(int family) { return UniqueFd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)); }

int setSocketOption(int fd, int level, int name, int value) {
  return result(::setsockopt(fd, level, name, &value, sizeof value));
}

// Binds to every address of the family; a port of 0 lets the system choose one, which boundPort
// reads back.
int bindWildcard(int fd, int family, std::uint16_t port) {
  SocketAddress any;
  if (family == AF_INET) {
    any = SocketAddress::fromIpv4(in_addr{htonl(INADDR_ANY)}, port);
  } else if (family == AF_INET6) {
    any = SocketAddress::fromIpv6(in6addr_any, port);
  } else {
    return EAFNOSUPPORT;
  }
  return result(::bind(fd, any.get(), any.length()));
}

std::optional<std::uint16_t> boundPort(int fd) {
  SocketAddress bound;
  socklen_t length = SocketAddress::capacity();
  if (::getsockname(fd, bound.get(), &length) != 0) return std::nullopt;
  // getsockname's length decides the family; one other than IPv4 or IPv6 gives no port.
  bound = SocketAddress::fromSockaddr(bound.get(), length);
  if (!bound.isIpv4() && !bound.isIpv6()) return std::nullopt;
  return bound.port();
}

// PKTINFO attaches the arrival interface and destination address to each received datagram (read
// by readArrivalInfo); MULTICAST_ALL off limits multicast delivery to the groups this socket
// joined itself.
int enableArrivalInfo(int fd, int family) {
  if (family == AF_INET) {
    if (const int failed = setSocketOption(fd, IPPROTO_IP, IP_PKTINFO, 1)) return failed;
    return setSocketOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0);
  }
  if (family == AF_INET6) {
    if (const int failed = setSocketOption(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1)) return failed;
    return setSocketOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0);
  }
  return EAFNOSUPPORT;
}

int joinMulticastGroup(int fd, const SocketAddress& group, const SocketAddress& interfaceAddress,
                       unsigned interfaceIndex) {
  // IPv4 needs an IPv4 interface address as well; ip_mreqn passes both it and the index.
  if (group.isIpv4() && interfaceAddress.isIpv4()) {
    ip_mreqn request{};
    request.imr_multiaddr = group.ipv4().sin_addr;
    request.imr_address = interfaceAddress.ipv4().sin_addr;
    request.imr_ifindex = static_cast<int>(interfaceIndex);
    return result(::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request));
  }
  // IPv6 joins by interface index alone; interfaceAddress is not used.
  if (group.isIpv6()) {
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = group.ipv6().sin6_addr;
    request.ipv6mr_interface = interfaceIndex;
    return result(::setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request));
  }
  return EAFNOSUPPORT;
}

ssize_t sendDatagramFrom(int fd, std::span<const std::uint8_t> bytes, const SocketAddress& destination,
                         const SocketAddress& source) {
  iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(destination.get());
  message.msg_namelen = destination.length();
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  ControlBuffer control{};
  message.msg_control = &control;
  // An IPv4 source sets only the source address; an IPv6 source also names the interface through
  // its scope id. Any other source sends no control message and leaves the choice to the kernel.
  if (source.isIpv4()) {
    // msg_controllen is set before CMSG_FIRSTHDR, which returns null when the length is too short
    // for a header.
    message.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // The interface is left to routing, as for a socket bound to this address.
    info.ipi_spec_dst = source.ipv4().sin_addr;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  } else if (source.isIpv6()) {
    message.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IPV6;
    header->cmsg_type = IPV6_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info{};
    info.ipi6_addr = source.ipv6().sin6_addr;
    info.ipi6_ifindex = source.scopeId();
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  } else {
    message.msg_control = nullptr;
  }
  // MSG_NOSIGNAL keeps a send error from raising SIGPIPE; the result is the bytes sent or -1 with
  // errno set.
  return ::sendmsg(fd, &message, MSG_NOSIGNAL);
}

// What the system fills in for each datagram of a batch.
struct DatagramBatch::Slots {
  explicit Slots(std::size_t count) : headers(count), vectors(count), sources(count), controls(count) {}
  std::vector<mmsghdr> headers;
  std::vector<iovec> vectors;
  std::vector<SocketAddress> sources;
  std::vector<ControlBuffer> controls;
};

// Datagram i lives at offset i * capacity of one block: count 8 and capacity 1500 give 12000
// bytes, the fourth datagram (index 3) at 4500.
DatagramBatch::DatagramBatch(std::size_t count, std::size_t capacity)
    : capacity_(capacity), storage_(count * capacity), arrived_(count), slots_(std::make_unique<Slots>(count)) {}

DatagramBatch::~DatagramBatch() = default;

std::span<const std::uint8_t> DatagramBatch::bytes(std::size_t index) const {
  const ArrivedDatagram& arrived = arrived_[index];
  return std::span(storage_.data() + index * capacity_, std::min(arrived.length, capacity_));
}

namespace {

// The arrival interface and destination address from a received message's
// control data.
void readArrivalInfo(msghdr& message, ArrivedDatagram& arrived) {
  // Each control message is checked for length before it is copied; memcpy is used because
  // CMSG_DATA need not be aligned for the struct.
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO &&
        header->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(header), sizeof info);
      arrived.arrivalIndex = static_cast<unsigned>(info.ipi_ifindex);
      arrived.destination = SocketAddress::fromIpv4(info.ipi_addr);
    } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO &&
               header->cmsg_len >= CMSG_LEN(sizeof(in6_pktinfo))) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(header), sizeof info);
      arrived.arrivalIndex = info.ipi6_ifindex;
      arrived.destination = SocketAddress::fromIpv6(info.ipi6_addr);
    }
  }
}

}  // namespace

int receiveBatch(int fd, DatagramBatch& batch) {
  DatagramBatch::Slots& slots = *batch.slots_;
  const std::size_t count = batch.arrived_.size();
  // Reset first, so a failed call leaves the batch reporting no datagrams.
  batch.size_ = 0;
  // recvmmsg overwrites the lengths and flags: every header is set afresh.
  for (std::size_t i = 0; i < count; ++i) {
    slots.vectors[i] = iovec{batch.storage_.data() + i * batch.capacity_, batch.capacity_};
    slots.controls[i] = ControlBuffer{};
    msghdr& message = slots.headers[i].msg_hdr;
    message = msghdr{};
    message.msg_name = slots.sources[i].get();
    // The kernel shrinks msg_namelen to the address it wrote, so each call restores the full
    // capacity.
    message.msg_namelen = SocketAddress::capacity();
    message.msg_iov = &slots.vectors[i];
    message.msg_iovlen = 1;
    message.msg_control = &slots.controls[i];
    message.msg_controllen = sizeof(ControlBuffer);
    slots.headers[i].msg_len = 0;
  }
  // MSG_DONTWAIT takes up to `count` waiting datagrams in one call and fails with EAGAIN at once
  // when none wait.
  const int received = ::recvmmsg(fd, slots.headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (received < 0) return errno;
  batch.size_ = static_cast<std::size_t>(received);
  for (std::size_t i = 0; i < batch.size_; ++i) {
    msghdr& message = slots.headers[i].msg_hdr;
    ArrivedDatagram& arrived = batch.arrived_[i];
    arrived = {};
    // MSG_TRUNC in msg_flags marks a datagram longer than its slot; its length is held to the
    // slot's capacity.
    arrived.length = std::min<std::size_t>(slots.headers[i].msg_len, batch.capacity_);
    arrived.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    arrived.source = SocketAddress::fromSockaddr(slots.sources[i].get(), message.msg_namelen);
    readArrivalInfo(message, arrived);
  }
  // A batch of none is not a batch: report it as nothing waiting.
  return received == 0 ? EAGAIN : 0;
}

int routeSource(const SocketAddress& destination, SocketAddress& source) {
  UniqueFd probe = openUdpSocket(destination.family());
  if (!probe) return errno;
  // A broadcast destination is refused without the permission to send one.
  if (destination.isIpv4()) setSocketOption(probe.get(), SOL_SOCKET, SO_BROADCAST, 1);
  SocketAddress target = destination;
  // A port of 0 becomes the probe port before connect.
  if (target.port() == 0) target.setPort(kProbePort);
  // Connecting a UDP socket sends nothing; it picks the route and binds the local address, and
  // fails when no route reaches the destination.
  if (::connect(probe.get(), target.get(), target.length()) != 0) return errno;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return errno;
  source = SocketAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&local), length);
  // Port 0 makes the result match the interface addresses, which carry port 0.
  source.setPort(0);
  return 0;
}

// The kernel may adjust the size it grants.
int requestReceiveBuffer(int fd, int bytes) { return setSocketOption(fd, SOL_SOCKET, SO_RCVBUF, bytes); }

}  // namespace corvatel
