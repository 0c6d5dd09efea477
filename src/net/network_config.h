// The network as the configuration document describes it, or the defaults
// when it describes none: interfaces, senders, receivers, destinations and the
// flood protection settings.
//
// The `network` element holds, strictly in this order (comments anywhere):
//   interfaces / interface (id, address, name, ipver)
//   binding / senders / sender (interface, id, bindport, ttl)
//           / receivers / receiver (interface, bindport, mcastgroups, sender)
//           / broadcast_destinations / destination (address, port, sender)
//   flood_protection (max_rate, ignore_time)
// A missing or misplaced element also hides the ones after it. Every unusable
// entry affects only itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "net/interfaces.h"
#include "net/network.h"
#include "net/sockets.h"

namespace corvatel {

inline constexpr std::uint16_t kDefaultPort = 8167;
inline constexpr std::string_view kDefaultIpv4Group = "227.0.0.2";
inline constexpr std::string_view kDefaultIpv6Group = "FFFE::2";

// A port as the documents give it: a lenient number taken modulo 65536.
std::uint16_t readPort(std::string_view text);

// Fills `network` from the configuration, opening sockets through `sockets`
// and finding interfaces through `query`; prints a message for each entry that
// names something unknown or cannot be opened.
class NetworkConfigReader : public NetworkSection {
 public:
  NetworkConfigReader(Network& network, SocketOpener& sockets, InterfaceQuery query = systemInterfaces());

  // A section of fewer than three child nodes configures nothing (and no
  // defaults apply); it says so with the document's path.
  void readNetworkSection(const XmlNode& element, const std::string& documentPath) override;
  // One interface chosen automatically, a sender on it (system-chosen port), a
  // receiver on port 8167 joined to 227.0.0.2 (IPv6: FFFE::2) and that group as
  // destination; all four are listed even when opening failed. Prints
  // "Default network interface %ls is used, multicast address is %ls". False
  // when no interface is suitable.
  bool applyNetworkDefaults() override;

 private:
  void readInterfaces(const XmlNode& list);
  void readSenders(const XmlNode& list);
  void readReceivers(const XmlNode& list);
  void readDestinations(const XmlNode& list);
  void readFloodProtection(const XmlNode& element);

  Network& network_;
  SocketOpener& sockets_;
  InterfaceQuery query_;
  // Only while a section is read: ids to what they name.
  std::map<std::string, NetInterface*> interfacesById_;
  std::map<std::string, Sender*> sendersById_;
  std::map<std::string, Sender*> sendersByInterface_;
};

}  // namespace corvatel
