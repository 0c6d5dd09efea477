/*
 * Builds and reads socket addresses held in one zeroed union, so every constructor starts from an
 * all-zero AF_UNSPEC value and the bytes a family does not use stay zero. The accessors branch on
 * the family tag and give 0, or do nothing, for AF_UNSPEC. Equality compares the raw bytes of the
 * whole union.
 */
#include "base/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace corvatel {

SocketAddress::SocketAddress() {
  std::memset(&storage_, 0, sizeof storage_);
  storage_.any.sa_family = AF_UNSPEC;
}

SocketAddress SocketAddress::fromSockaddr(const sockaddr* address, socklen_t length) {
  SocketAddress result;
  // A null address, or one too short to hold even the family field, gives back the AF_UNSPEC
  // default.
  if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t))) return result;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&result.storage_.v4, address, sizeof(sockaddr_in));
    // sin_zero is padding; keep it zero so that equal addresses compare equal.
    std::memset(result.storage_.v4.sin_zero, 0, sizeof result.storage_.v4.sin_zero);
  } else if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&result.storage_.v6, address, sizeof(sockaddr_in6));
  }
  return result;
}

SocketAddress SocketAddress::fromIpv4(const in_addr& address, std::uint16_t port) {
  SocketAddress result;
  result.storage_.v4.sin_family = AF_INET;
  result.storage_.v4.sin_addr = address;
  // The port is stored in network byte order and port() converts it back, so fromIpv4(a, 8080)
  // reads back 8080.
  result.storage_.v4.sin_port = htons(port);
  return result;
}

SocketAddress SocketAddress::fromIpv6(const in6_addr& address, std::uint16_t port, std::uint32_t scopeId) {
  SocketAddress result;
  result.storage_.v6.sin6_family = AF_INET6;
  result.storage_.v6.sin6_addr = address;
  result.storage_.v6.sin6_port = htons(port);
  result.storage_.v6.sin6_scope_id = scopeId;
  return result;
}

std::uint16_t SocketAddress::port() const {
  if (isIpv4()) return ntohs(storage_.v4.sin_port);
  if (isIpv6()) return ntohs(storage_.v6.sin6_port);
  return 0;
}

// On an AF_UNSPEC address neither branch matches, so the port is not stored.
void SocketAddress::setPort(std::uint16_t port) {
  if (isIpv4()) storage_.v4.sin_port = htons(port);
  if (isIpv6()) storage_.v6.sin6_port = htons(port);
}

std::uint32_t SocketAddress::scopeId() const { return isIpv6() ? storage_.v6.sin6_scope_id : 0; }

void SocketAddress::setScopeId(std::uint32_t scopeId) {
  if (isIpv6()) storage_.v6.sin6_scope_id = scopeId;
}

socklen_t SocketAddress::length() const {
  if (isIpv4()) return sizeof(sockaddr_in);
  if (isIpv6()) return sizeof(sockaddr_in6);
  return 0;
}

// Comparing bytes works only because every constructor zeroes the union first and fromSockaddr
// clears sin_zero.
bool operator==(const SocketAddress& a, const SocketAddress& b) {
  return std::memcmp(&a.storage_, &b.storage_, sizeof a.storage_) == 0;
}

}  // namespace corvatel
