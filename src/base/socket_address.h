// A socket address of either IP family, held by value in the 28 bytes an IPv6
// address needs. Bytes an IPv4 address does not use stay zero, so two
// addresses are equal exactly when all 28 bytes are.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace corvatel {

class SocketAddress {
 public:
  // Family AF_UNSPEC, every byte zero.
  SocketAddress();

  // Copies `length` bytes of `address`. An address of another family than
  // IPv4 or IPv6, or one too short for its family, gives an AF_UNSPEC address.
  static SocketAddress fromSockaddr(const sockaddr* address, socklen_t length);
  static SocketAddress fromIpv4(const in_addr& address, std::uint16_t port = 0);
  static SocketAddress fromIpv6(const in6_addr& address, std::uint16_t port = 0, std::uint32_t scopeId = 0);

  int family() const { return storage_.any.sa_family; }
  bool isIpv4() const { return family() == AF_INET; }
  bool isIpv6() const { return family() == AF_INET6; }

  // Port in host byte order; 0 for AF_UNSPEC.
  std::uint16_t port() const;
  void setPort(std::uint16_t port);
  // IPv6 scope id; 0 for IPv4.
  std::uint32_t scopeId() const;
  void setScopeId(std::uint32_t scopeId);

  // Valid only for the matching family.
  const sockaddr_in& ipv4() const { return storage_.v4; }
  const sockaddr_in6& ipv6() const { return storage_.v6; }

  // For socket calls: the address and the length of its family's record
  // (16 for IPv4, 28 for IPv6, 0 for AF_UNSPEC).
  const sockaddr* get() const { return &storage_.any; }
  sockaddr* get() { return &storage_.any; }
  socklen_t length() const;
  static constexpr socklen_t capacity() { return sizeof(sockaddr_in6); }

  // All 28 bytes compared.
  friend bool operator==(const SocketAddress& a, const SocketAddress& b);

 private:
  union Storage {
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
  } storage_;
};

}  // namespace corvatel
