/*
 * Builds a NetworkReport from a Network by walking its receivers, its senders and then its
 * destinations, turning addresses into text and naming interfaces from one system interface
 * listing taken at the start. Each receiver also adds its heard-window summary: datagram counts
 * are summed, peer texts are merged without repeats, and the smallest own-return age is kept. For
 * each destination it asks routeSource which local address the system would send from, and names
 * the interface that holds it. Ages are `now` minus stored times, so `now` must come from the
 * clock those times were taken with.
 */
#include "net/network_report.h"

#include <algorithm>

#include "net/network.h"
#include "platform/udp_socket.h"

namespace corvatel {
namespace {

std::string textOf(const std::optional<std::string>& text) { return text.value_or("(none)"); }

// Linear search by system index; an index the listing no longer holds, such as that of an
// interface removed since the socket was opened, gives an empty name.
std::string interfaceNamed(const std::vector<SystemInterface>& interfaces, unsigned index) {
  for (const SystemInterface& interface : interfaces) {
    if (interface.index == index) return interface.name;
  }
  return {};
}

// The first interface holding an address with the same IP; sameIp ignores ports, so a route source
// with any port still matches.
std::string interfaceHolding(const std::vector<SystemInterface>& interfaces, const SocketAddress& address) {
  for (const SystemInterface& interface : interfaces) {
    for (const SocketAddress& held : interface.addresses) {
      if (sameIp(held, address)) return interface.name;
    }
  }
  return {};
}

SocketAddress addressOf(const NetInterface* interface) { return interface ? interface->address : SocketAddress(); }

std::string senderText(const Sender& sender) {
  return textOf(sender.port != 0 ? addressText(addressOf(sender.interface), sender.port)
                                 : addressText(addressOf(sender.interface)));
}

}  // namespace

NetworkReport describeNetwork(const Network& network, std::int64_t now, const InterfaceQuery& query) {
  std::vector<SystemInterface> interfaces;
  // Without a query the list stays empty and every interface name in the report comes out empty.
  if (query) query(interfaces);
  NetworkReport report;

  for (const auto& receiver : network.receivers()) {
    NetworkReport::Listening listening;
    listening.address = textOf(addressText(addressOf(receiver->interface), receiver->port));
    listening.interfaceName = interfaceNamed(interfaces, receiver->interfaceIndex);
    listening.port = receiver->port;
    for (const SocketAddress& group : receiver->groups) listening.groups.push_back(textOf(addressText(group)));
    listening.open = receiver->socket != nullptr;
    report.receivers.push_back(std::move(listening));

    // Every receiver's summary is taken at the same `now`, so the summed counts cover one common
    // window.
    const HeardWindow::Summary heard = receiver->heard.summary(now);
    report.datagrams += heard.datagrams;
    report.morePeers = report.morePeers || heard.morePeers;
    for (const SocketAddress& peer : heard.peers) {
      const std::string text = textOf(addressText(peer));
      // Peers are compared as text, so a source heard on two receivers is listed once.
      if (std::find(report.peers.begin(), report.peers.end(), text) == report.peers.end()) {
        report.peers.push_back(text);
      }
    }
    if (heard.lastOwnReturn) {
      // With now 1000 and a return at 990 the age is 10; the smallest age over all receivers is
      // the most recent return.
      const std::int64_t age = now - *heard.lastOwnReturn;
      if (!report.ownReturnAge || age < *report.ownReturnAge) report.ownReturnAge = age;
    }
  }

  for (const auto& sender : network.senders()) {
    report.senders.push_back(
        {senderText(*sender), interfaceNamed(interfaces, sender->interfaceIndex), sender->socket != nullptr});
  }

  for (const Destination& destination : network.destinations()) {
    NetworkReport::Destination described;
    described.address = textOf(addressText(destination.address));
    SocketAddress host = destination.address;
    // The port is cleared so that `host` carries the bare address.
    host.setPort(0);
    described.host = textOf(addressText(host));
    described.multicast = isMulticast(destination.address);
    if (destination.sender) described.sender = senderText(*destination.sender);
    SocketAddress source;
    // Only a result of 0 fills routeInterface; any other result leaves it empty, which the report
    // reads as no route. A source no listed interface holds is shown as its address.
    if (routeSource(destination.address, source) == 0) {
      const std::string name = interfaceHolding(interfaces, source);
      described.routeInterface = name.empty() ? textOf(addressText(source)) : name;
    }
    report.destinations.push_back(std::move(described));
  }

  if (const auto sent = network.lastSentToAll()) report.sentToAllAge = now - *sent;
  return report;
}

}  // namespace corvatel
