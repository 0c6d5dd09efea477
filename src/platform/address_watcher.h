// Notices when the machine's set of local addresses changes.
//
// The watcher records the set of local addresses (interface index, family,
// address) when it opens. Its descriptor becomes readable whenever the kernel
// announces an address event; the owner then calls `changed`, which tells
// whether the set now really differs from the recorded one. Announcements
// that leave the set as it was (IPv6 lifetime refreshes, duplicate address
// detection finishing, an address replaced by itself) do not count.
//
// A watcher belongs to one thread at a time: each receive thread opens its own
// and polls its descriptor beside its socket. It watches the network
// namespace of the thread that opened it.
#pragma once

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "platform/netlink.h"

namespace corvatel {

class AddressWatcher {
 public:
  // One local address: interface index, family, address bytes.
  using Entry = std::tuple<int, int, std::vector<std::uint8_t>>;

  // Subscribes to the IPv4 and IPv6 address events and records the current
  // set. Returns false (and watches nothing) when the system refuses.
  bool open();
  bool isOpen() const { return events_.isOpen(); }
  void close();

  // For poll(): readable when address events are waiting. -1 when not open.
  int descriptor() const { return events_.descriptor(); }

  // Consumes the waiting events and compares the current set with the one
  // recorded at open. True when they differ, or when the current set cannot
  // be read (the caller then rebuilds what depends on the addresses).
  bool changed();

 private:
  bool readAddresses(std::set<Entry>& addresses);

  NetlinkSocket events_;  // subscribed to the address groups; never asked for dumps
  NetlinkSocket query_;   // asks for dumps; receives no events
  std::set<Entry> start_;
};

}  // namespace corvatel
