// Local interfaces for senders and receivers: from a numeric address, from an
// interface name (optionally with one of its addresses), or chosen
// automatically; the IPv6 interface index; and the text form of addresses in
// messages and traces.
//
// Every operation asks the system afresh through an InterfaceQuery; tests pass
// their own list. None prints an error: failures give nothing (or index 0).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/socket_address.h"
#include "platform/network_interfaces.h"

namespace corvatel {

// A local address that sockets bind to, with the interface index IPv6
// multicast needs.
struct NetInterface {
  SocketAddress address;   // IPv4 or IPv6, port 0
  std::uint32_t index = 0;  // IPv6: interface index (multicast interface, scope of link-local addresses)
};

// Lists the interfaces that are up, in index order; false when the system
// cannot be asked. The default is the system's own list.
using InterfaceQuery = std::function<bool(std::vector<SystemInterface>&)>;
const InterfaceQuery& systemInterfaces();

// The numeric conversion of `text` in `family` (AF_INET or AF_INET6), port 0:
// the system's getaddrinfo with AI_NUMERICHOST. Nothing when the text is not
// an address of that family.
std::optional<SocketAddress> numericAddress(std::string_view text, int family);

// An `interface` entry with an address and no name. IPv6 addresses get their
// interface's index, and a link-local address without scope takes it as scope.
std::optional<NetInterface> interfaceFromAddress(std::string_view text, int family,
                                                 const InterfaceQuery& query = systemInterfaces());

// An `interface` entry with a name: the first interface enabled for `family`
// whose name or description equals `name` exactly (case matters) and that
// yields an address. With an address, it must be one of that interface's
// addresses and the index is the interface's (also for IPv4, where no one
// reads it); without one, the interface's first address of the family is
// taken, with index 0 for IPv4.
std::optional<NetInterface> interfaceFromAdapterName(std::string_view name, std::optional<std::string_view> address,
                                                     int family, const InterfaceQuery& query = systemInterfaces());

// The automatic choice among all local addresses in the system's order: the
// first IPv4 address isNeverChosen lets through, else the first such IPv6
// address. With the traceReceived flag it first prints
// "Available network interfaces:" and every local address.
std::optional<NetInterface> chooseDefaultInterface(const InterfaceQuery& query = systemInterfaces());

// Addresses never chosen automatically: unspecified, loopback, broadcast and
// multicast addresses, the IPv6 anycast forms and the IPv6 forms that embed an
// IPv4 address.
bool isNeverChosen(const SocketAddress& address);

// The interface index of an IPv6 address: its scope id when it is link-local
// with one, else the index of the interface holding it; 0 when none does.
std::uint32_t ipv6InterfaceIndex(const SocketAddress& address, const InterfaceQuery& query = systemInterfaces());

// The text form used in messages: "a.b.c.d", "a.b.c.d:port", "fe80::1%2",
// "[fe80::1%2]:port", "[2001:db8::1]:port" (the port only when not 0, the
// scope id only when not 0). Nothing for an address of another family.
std::optional<std::string> addressText(const SocketAddress& address);
// The same with `port` in place of the address's own port.
std::optional<std::string> addressText(const SocketAddress& address, std::uint16_t port);

}  // namespace corvatel
