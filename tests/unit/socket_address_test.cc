/*
 * Checks SocketAddress. Equality compares the address and ignores sockaddr_in padding, while port
 * and IPv6 scope both take part in it. A record that is too short, null or of a non-IP family
 * turns into the empty default address.
 */
#include "base/socket_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace corvatel {
namespace {

TEST(SocketAddress, EqualityCoversExactlyTheAddressItself) {
  sockaddr_in raw{};
  raw.sin_family = AF_INET;
  raw.sin_port = htons(8167);
  ::inet_pton(AF_INET, "10.0.0.1", &raw.sin_addr);
  std::memset(raw.sin_zero, 0xAB, sizeof raw.sin_zero);  // padding as some callers leave it
  const SocketAddress received = SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&raw), sizeof raw);
  const SocketAddress made = SocketAddress::fromIpv4(raw.sin_addr, 8167);
  EXPECT_EQ(received, made);
  EXPECT_EQ(received.port(), 8167);
  EXPECT_EQ(received.length(), sizeof(sockaddr_in));

  SocketAddress otherPort = made;
  otherPort.setPort(8168);
  EXPECT_FALSE(otherPort == made);

  in6_addr v6{};
  ::inet_pton(AF_INET6, "fe80::1", &v6);
  SocketAddress scoped = SocketAddress::fromIpv6(v6, 8167, 2);
  // An IPv6 address fills the whole storage, so its length equals capacity(), while IPv4 uses
  // sizeof(sockaddr_in).
  EXPECT_EQ(scoped.length(), SocketAddress::capacity());
  EXPECT_EQ(scoped.scopeId(), 2u);
  scoped.setScopeId(3);
  EXPECT_FALSE(scoped == SocketAddress::fromIpv6(v6, 8167, 2));
}

TEST(SocketAddress, RejectsShortAndForeignRecords) {
  sockaddr_in6 raw{};
  raw.sin6_family = AF_INET6;
  // The family says IPv6, but only sizeof(sockaddr_in) bytes are given, which is too short for
  // sockaddr_in6, so the record is rejected as AF_UNSPEC.
  EXPECT_EQ(SocketAddress::fromSockaddr(reinterpret_cast<sockaddr*>(&raw), sizeof(sockaddr_in)).family(), AF_UNSPEC);
  EXPECT_EQ(SocketAddress::fromSockaddr(nullptr, 0).family(), AF_UNSPEC);
  sockaddr unix{};
  unix.sa_family = AF_UNIX;
  const SocketAddress foreign = SocketAddress::fromSockaddr(&unix, sizeof unix);
  EXPECT_EQ(foreign.family(), AF_UNSPEC);
  EXPECT_EQ(foreign.length(), 0u);
  EXPECT_EQ(foreign.port(), 0);
  // A rejected record equals a default-constructed address, with zero length and port.
  EXPECT_EQ(foreign, SocketAddress());
}

}  // namespace
}  // namespace corvatel
