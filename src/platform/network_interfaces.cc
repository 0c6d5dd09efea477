/*
 * Builds the list of up interfaces from getifaddrs, which gives one entry per interface per
 * address, by merging the entries by interface index into one record each. The std::map keyed by
 * index yields the index order the header promises. After the listing, a separate netlink link
 * dump on a socket subscribed to no groups supplies the aliases, which are matched to the records
 * by index.
 */
#include "platform/network_interfaces.h"

#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/netlink.h"

namespace corvatel {
namespace {

// Interface aliases by index. Read through netlink rather than from
// /sys/class/net/IF/ifalias: /sys shows the interfaces of the network
// namespace that mounted it, which is not ours after `unshare --net`.
std::map<unsigned, std::string> interfaceAliases() {
  std::map<unsigned, std::string> aliases;
  NetlinkSocket netlink;
  // When no socket can be opened, there are no aliases and every description stays empty.
  if (!netlink.open(0)) return aliases;
  netlink.dump(RTM_GETLINK, [&aliases](const nlmsghdr& message) {
    // Skips the done and error messages of the dump and any message too short to hold an
    // ifinfomsg, so the link fields below are read inside the message.
    if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
    // IFLA_PAYLOAD counts the bytes after the ifinfomsg; RTA_NEXT lowers `length` so RTA_OK ends
    // the walk at the message's end.
    int length = static_cast<int>(IFLA_PAYLOAD(&message));
    for (const rtattr* attribute = IFLA_RTA(link); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type != IFLA_IFALIAS) continue;
      const auto* text = static_cast<const char*>(RTA_DATA(attribute));
      // strnlen bounded by the payload stops at the attribute's end even when the text holds no
      // NUL; an empty alias adds no entry.
      const std::string alias(text, strnlen(text, RTA_PAYLOAD(attribute)));
      if (!alias.empty()) aliases[static_cast<unsigned>(link->ifi_index)] = alias;
    }
  });
  return aliases;
}

// getifaddrs names an IPv4 address by its label, which may be "eth0:1".
std::string interfaceName(const char* label) {
  std::string name(label);
  // "eth0:1" becomes "eth0"; a label without a colon is kept whole.
  if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  return name;
}

}  // namespace

bool SystemInterface::enabledFor(int family) const {
  return std::any_of(addresses.begin(), addresses.end(),
                     [family](const SocketAddress& address) { return address.family() == family; });
}

bool queryNetworkInterfaces(std::vector<SystemInterface>& interfaces) {
  interfaces.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  // freeifaddrs runs on every return from here on.
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, ::freeifaddrs);

  std::map<unsigned, SystemInterface> byIndex;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name || !(entry->ifa_flags & IFF_UP)) continue;
    const std::string name = interfaceName(entry->ifa_name);
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) continue;  // gone since the listing
    // The first entry of an index creates its record; later entries of the same interface add
    // their addresses to it.
    SystemInterface& interface = byIndex[index];
    interface.name = name;
    interface.index = index;
    // The record already exists at this point, so an up interface with no address entry is still
    // listed.
    if (!entry->ifa_addr) continue;
    // Families other than IPv6 get the IPv4 length; any that is not IPv4 or IPv6 is dropped just
    // below.
    const socklen_t length = entry->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    SocketAddress address = SocketAddress::fromSockaddr(entry->ifa_addr, length);
    if (address.family() != AF_INET && address.family() != AF_INET6) continue;
    address.setPort(0);
    interface.addresses.push_back(address);
  }

  const auto aliases = interfaceAliases();
  for (auto& [index, interface] : byIndex) {
    if (const auto alias = aliases.find(index); alias != aliases.end()) interface.description = alias->second;
    interfaces.push_back(std::move(interface));
  }
  return true;
}

}  // namespace corvatel
