/*
 * Turns configuration text, or the system's interface list, into a local address plus an IPv6
 * interface index, and formats addresses as text. Each function that needs the list asks the
 * InterfaceQuery anew through listInterfaces. An IPv6 result then gets its index from
 * ipv6InterfaceIndex, and a link-local address without scope takes that index as its scope through
 * applyLinkLocalScope. The automatic choice filters every address through isNeverChosen and
 * prefers IPv4 over IPv6.
 */
#include "net/interfaces.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/verbose.h"
#include "console/output.h"

namespace corvatel {
namespace {

// Other families are rejected before getaddrinfo is asked, so AF_UNSPEC cannot yield an address of
// either family.
bool isIpFamily(int family) { return family == AF_INET || family == AF_INET6; }

// fe80::/10
bool isLinkLocal(const SocketAddress& address) {
  return address.isIpv6() && IN6_IS_ADDR_LINKLOCAL(&address.ipv6().sin6_addr);
}

// A link-local address without scope is only usable on one interface: give it
// that interface's index as scope.
void applyLinkLocalScope(NetInterface& interface) {
  if (isLinkLocal(interface.address) && interface.address.scopeId() == 0) {
    interface.address.setScopeId(interface.index);
  }
}

// Whether an interface's unicast address is the address a configuration
// names. Scope ids match when equal or when either is unknown (0).
bool sameAddress(const SocketAddress& listed, const SocketAddress& wanted) {
  if (listed.family() != wanted.family()) return false;
  if (listed.isIpv4()) {
    // IPv4 has no scope, so the port and the 32-bit address in network order decide.
    return listed.port() == wanted.port() && listed.ipv4().sin_addr.s_addr == wanted.ipv4().sin_addr.s_addr;
  }
  const sockaddr_in6& a = listed.ipv6();
  const sockaddr_in6& b = wanted.ipv6();
  // Flow information must match too. A zero scope on either side matches any scope, so a listed
  // fe80::1 with scope 3 equals a wanted fe80::1 with scope 0.
  return a.sin6_port == b.sin6_port && a.sin6_flowinfo == b.sin6_flowinfo &&
         IN6_ARE_ADDR_EQUAL(&a.sin6_addr, &b.sin6_addr) &&
         (a.sin6_scope_id == b.sin6_scope_id || a.sin6_scope_id == 0 || b.sin6_scope_id == 0);
}

bool isNeverChosenIpv4(const in_addr& address) {
  const std::uint32_t value = ntohl(address.s_addr);
  return value == INADDR_ANY || value == INADDR_LOOPBACK || value == INADDR_BROADCAST ||
         (value >> 28) == 0xE;  // 224.0.0.0/4, multicast
}

bool isNeverChosenIpv6(const in6_addr& address) {
  const std::uint8_t* b = address.s6_addr;
  const auto allZero = [b](int from, int to) { return std::all_of(b + from, b + to, [](auto x) { return x == 0; }); };
  if (IN6_IS_ADDR_UNSPECIFIED(&address) || IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_MULTICAST(&address)) {
    return true;
  }
  // The anycast forms below apply only when the first three bits are not 000, which excludes the
  // embedded-IPv4 forms tested after them.
  const bool formatPrefix = (b[0] & 0xE0) != 0;
  // Subnet-router anycast: an interface identifier of all zeros.
  if (formatPrefix && allZero(8, 16)) return true;
  // Reserved subnet anycast: identifier FDFF:FFFF:FFFF:FF80 and above.
  static constexpr std::array<std::uint8_t, 7> kReservedAnycast = {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Bytes 8 to 14 must be FD FF FF FF FF FF FF and byte 15 at least 0x80, which covers identifiers
  // FDFF:FFFF:FFFF:FF80 to FFFF.
  if (formatPrefix && std::equal(kReservedAnycast.begin(), kReservedAnycast.end(), b + 8) && b[15] >= 0x80) {
    return true;
  }
  if (IN6_IS_ADDR_V4MAPPED(&address)) return true;                                                // ::ffff:a.b.c.d
  if (allZero(0, 8) && b[8] == 0xFF && b[9] == 0xFF && b[10] == 0 && b[11] == 0) return true;  // ::ffff:0:a.b.c.d
  return allZero(0, 12);  // ::a.b.c.d (:: and ::1 are caught above)
}

bool listInterfaces(const InterfaceQuery& query, std::vector<SystemInterface>& interfaces) {
  // An empty std::function counts as a failed query instead of throwing bad_function_call.
  return query && query(interfaces);
}

}  // namespace

const InterfaceQuery& systemInterfaces() {
  // The function-local static is initialised once, on the first call, and is returned by reference
  // so it can be used as a default argument.
  static const InterfaceQuery query = queryNetworkInterfaces;
  return query;
}

std::optional<SocketAddress> numericAddress(std::string_view text, int family) {
  // The text is rejected if it contains a NUL. c_str() would cut it there, so text with trailing
  // bytes after a NUL would otherwise parse as the part before it.
  if (!isIpFamily(family) || text.find('\0') != std::string_view::npos) return std::nullopt;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = family;
  // The service "0" passed below makes the resulting port 0. The socket type and protocol ask for
  // one UDP result instead of one per socket type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* results = nullptr;
  if (::getaddrinfo(std::string(text).c_str(), "0", &hints, &results) != 0 || !results) return std::nullopt;
  // From here on, freeaddrinfo runs on every return path, including the family mismatch below.
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(results, ::freeaddrinfo);
  SocketAddress address = SocketAddress::fromSockaddr(results->ai_addr, results->ai_addrlen);
  if (address.family() != family) return std::nullopt;
  return address;
}

std::optional<NetInterface> interfaceFromAddress(std::string_view text, int family, const InterfaceQuery& query) {
  const auto address = numericAddress(text, family);
  if (!address) return std::nullopt;
  // IPv4 keeps index 0. Only IPv6 needs an index, for multicast and link-local scope.
  NetInterface interface{*address, 0};
  if (family == AF_INET6) {
    // The index is looked up before the scope is applied, because ipv6InterfaceIndex returns a
    // link-local address's own non-zero scope directly.
    interface.index = ipv6InterfaceIndex(interface.address, query);
    applyLinkLocalScope(interface);
  }
  return interface;
}

std::optional<NetInterface> interfaceFromAdapterName(std::string_view name, std::optional<std::string_view> address,
                                                     int family, const InterfaceQuery& query) {
  if (!isIpFamily(family)) return std::nullopt;
  std::optional<SocketAddress> wanted;
  // An empty address string counts as no address, just as an absent one does.
  if (address && !address->empty()) {
    wanted = numericAddress(*address, family);
    // An address that does not parse fails the whole lookup rather than falling back to the
    // interface's first address.
    if (!wanted) return std::nullopt;
  }
  std::vector<SystemInterface> interfaces;
  if (!listInterfaces(query, interfaces)) return std::nullopt;
  for (const SystemInterface& candidate : interfaces) {
    // An empty description is an alias never set, which no name can mean.
    const bool named = candidate.name == name || (!candidate.description.empty() && candidate.description == name);
    if (!named || !candidate.enabledFor(family)) continue;
    std::optional<NetInterface> found;
    if (wanted) {
      const auto match = std::find_if(candidate.addresses.begin(), candidate.addresses.end(),
                                      [&](const SocketAddress& listed) { return sameAddress(listed, *wanted); });
      // The configured address is kept, not the listed one, so its scope may be 0 here.
      // applyLinkLocalScope below then fills in the candidate's index.
      if (match != candidate.addresses.end()) found = NetInterface{*wanted, candidate.index};
    } else {
      const auto first = std::find_if(candidate.addresses.begin(), candidate.addresses.end(),
                                      [family](const SocketAddress& listed) { return listed.family() == family; });
      if (first != candidate.addresses.end()) {
        found = NetInterface{*first, family == AF_INET6 ? candidate.index : 0};
        found->address.setPort(0);
      }
    }
    // A named interface without a fitting address does not end the search. Later interfaces with
    // the same name or description are still tried.
    if (found) {
      applyLinkLocalScope(*found);
      return found;
    }
  }
  return std::nullopt;
}

std::optional<NetInterface> chooseDefaultInterface(const InterfaceQuery& query) {
  std::vector<SystemInterface> interfaces;
  if (!listInterfaces(query, interfaces)) return std::nullopt;
  if (verbose().traceReceived) {
    printLine("Available network interfaces:");
    for (const SystemInterface& interface : interfaces) {
      // An address that cannot be formatted prints as an empty line.
      for (const SocketAddress& address : interface.addresses) printLine("%ls", addressText(address).value_or(""));
    }
  }
  std::optional<SocketAddress> firstIpv6;
  for (const SystemInterface& interface : interfaces) {
    for (const SocketAddress& address : interface.addresses) {
      if (isNeverChosen(address)) continue;
      // The first usable IPv4 address is returned immediately, even when a usable IPv6 address
      // came earlier in the list.
      if (address.isIpv4()) {
        NetInterface chosen{address, 0};
        chosen.address.setPort(0);
        return chosen;
      }
      if (address.isIpv6() && !firstIpv6) firstIpv6 = address;
    }
  }
  if (!firstIpv6) return std::nullopt;
  NetInterface chosen{*firstIpv6, 0};
  chosen.address.setPort(0);
  // The index is found by asking the system a second time, because only the address was kept from
  // the loop.
  chosen.index = ipv6InterfaceIndex(chosen.address, query);
  applyLinkLocalScope(chosen);
  return chosen;
}

bool isNeverChosen(const SocketAddress& address) {
  if (address.isIpv4()) return isNeverChosenIpv4(address.ipv4().sin_addr);
  if (address.isIpv6()) return isNeverChosenIpv6(address.ipv6().sin6_addr);
  // Addresses of any other family are never chosen.
  return true;
}

std::uint32_t ipv6InterfaceIndex(const SocketAddress& address, const InterfaceQuery& query) {
  if (!address.isIpv6()) return 0;
  // A scoped link-local address answers without asking the system.
  if (isLinkLocal(address) && address.scopeId() != 0) return address.scopeId();
  std::vector<SystemInterface> interfaces;
  if (!listInterfaces(query, interfaces)) return 0;
  for (const SystemInterface& interface : interfaces) {
    if (!interface.enabledFor(AF_INET6)) continue;
    for (const SocketAddress& listed : interface.addresses) {
      // sameAddress also compares ports, so the address is expected with the port its interface
      // entry lists. chooseDefaultInterface passes one with port 0.
      if (sameAddress(listed, address)) return interface.index;
    }
  }
  return 0;
}

std::optional<std::string> addressText(const SocketAddress& address) {
  // INET6_ADDRSTRLEN fits both the IPv4 and the IPv6 text.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.isIpv4()) {
    if (!::inet_ntop(AF_INET, &address.ipv4().sin_addr, text, sizeof text)) return std::nullopt;
    std::string result = text;
    if (address.port() != 0) result += ":" + std::to_string(address.port());
    return result;
  }
  if (address.isIpv6()) {
    if (!::inet_ntop(AF_INET6, &address.ipv6().sin6_addr, text, sizeof text)) return std::nullopt;
    std::string result = text;
    if (address.scopeId() != 0) result += "%" + std::to_string(address.scopeId());
    // The scope is appended before the brackets are added, so it ends up inside them.
    if (address.port() != 0) result = "[" + result + "]:" + std::to_string(address.port());
    return result;
  }
  return std::nullopt;
}

std::optional<std::string> addressText(const SocketAddress& address, std::uint16_t port) {
  // The port is set on a copy, which leaves the caller's address unchanged.
  SocketAddress withPort = address;
  withPort.setPort(port);
  return addressText(withPort);
}

}  // namespace corvatel
