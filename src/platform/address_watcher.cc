#include "platform/address_watcher.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace corvatel {

bool AddressWatcher::open() {
  close();
  // Subscribe before reading the set, so that no change can fall between the
  // two unannounced.
  if (!events_.open(RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR) || !query_.open(0) || !readAddresses(start_)) {
    close();
    return false;
  }
  return true;
}

void AddressWatcher::close() {
  events_.close();
  query_.close();
  start_.clear();
}

bool AddressWatcher::changed() {
  if (!isOpen()) return false;
  // The events only say that something happened; the set itself comes from a
  // fresh dump, which also covers events the kernel dropped.
  events_.drain();
  std::set<Entry> now;
  if (!readAddresses(now)) return true;
  return now != start_;
}

bool AddressWatcher::readAddresses(std::set<Entry>& addresses) {
  addresses.clear();
  return query_.dump(RTM_GETADDR, [&addresses](const nlmsghdr& message) {
    if (message.nlmsg_type != RTM_NEWADDR || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
    const auto* header = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
    if (header->ifa_family != AF_INET && header->ifa_family != AF_INET6) return;
    // IFA_LOCAL is the local address; IFA_ADDRESS is the peer on point-to-point
    // links and the only attribute IPv6 usually sends.
    const rtattr* local = nullptr;
    const rtattr* address = nullptr;
    int length = static_cast<int>(IFA_PAYLOAD(&message));
    for (const rtattr* attribute = IFA_RTA(header); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
      if (attribute->rta_type == IFA_LOCAL) local = attribute;
      if (attribute->rta_type == IFA_ADDRESS) address = attribute;
    }
    const rtattr* chosen = local ? local : address;
    if (!chosen) return;
    const auto* bytes = static_cast<const std::uint8_t*>(RTA_DATA(chosen));
    addresses.emplace(static_cast<int>(header->ifa_index), header->ifa_family,
                      std::vector<std::uint8_t>(bytes, bytes + RTA_PAYLOAD(chosen)));
  });
}

}  // namespace corvatel
