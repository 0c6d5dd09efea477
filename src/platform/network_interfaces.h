// The machine's network interfaces and their addresses, as the program's
// interface discovery needs them.
#pragma once

#include <string>
#include <vector>

#include "base/socket_address.h"

namespace corvatel {

struct SystemInterface {
  std::string name;         // the interface name ("eth0"): both its friendly name and its adapter name
  std::string description;  // its alias ("ip link set eth0 alias ..."), empty when none is set
  unsigned index = 0;       // the interface index; also the IPv6 interface index
  // Unicast IPv4 and IPv6 addresses with port 0, in the order the system
  // lists them. Link-local IPv6 addresses carry the interface index as scope id.
  std::vector<SocketAddress> addresses;

  // Enabled for a family: up (every listed interface is) with an address of it.
  bool enabledFor(int family) const;
};

// Fills `interfaces` with the interfaces that are up, in interface-index
// order. Returns false when the system cannot be asked.
bool queryNetworkInterfaces(std::vector<SystemInterface>& interfaces);

}  // namespace corvatel
