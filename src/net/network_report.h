// A snapshot of a running network for the network self-test: the addresses
// it listens on and sends from, where messages for everybody go and whether
// the system's own routes lead there, what was heard in the last minute and
// whether the program's own datagrams come back. Taking it sends nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/interfaces.h"

namespace corvatel {

class Network;

struct NetworkReport {
  struct Listening {
    std::string address;                // "10.1.2.1:8167"
    std::string interfaceName;          // "eth0"; empty when the system no longer lists it
    std::uint16_t port = 0;
    std::vector<std::string> groups;    // the multicast groups joined; none: broadcasts (IPv4)
    bool open = false;                  // it has a socket
  };
  struct Sending {
    std::string address;  // "10.1.2.1:45873" ("10.1.2.1" while not bound)
    std::string interfaceName;
    bool open = false;
  };
  struct Destination {
    std::string address;     // "227.0.0.2:8167"
    std::string host;        // "227.0.0.2"
    bool multicast = false;
    std::string sender;      // the address of the sender it goes through
    // The interface the system's routes would choose for it when none is
    // named; none when no route leads there.
    std::optional<std::string> routeInterface;
  };

  std::vector<Listening> receivers;
  std::vector<Sending> senders;
  std::vector<Destination> destinations;
  std::uint64_t datagrams = 0;     // from other programs in the last minute, on every receiver
  std::vector<std::string> peers;  // their distinct sources ("10.1.2.2:40000")
  bool morePeers = false;          // more sources were heard than are listed
  // Seconds since an own datagram to everybody last came back, and since the
  // last one left; none when that never happened on this network.
  std::optional<std::int64_t> ownReturnAge;
  std::optional<std::int64_t> sentToAllAge;
};

// Describes `network` at `now` (seconds of receiveClockSeconds), naming
// interfaces from `query`. Asks the system for routes; sends nothing.
NetworkReport describeNetwork(const Network& network, std::int64_t now,
                              const InterfaceQuery& query = systemInterfaces());

}  // namespace corvatel
