/*
 * Owns the interfaces, senders, receivers and destinations of one network start, and routes
 * datagrams through them. sendToAll walks the destinations, and sendTo answers through the sender
 * linked to the receiver a datagram arrived on. startReceiving groups receivers by the socket they
 * share and starts one ReceiveThread per socket. addReceiver gives each receiver its back pointer
 * and a ReceiverId, which receiver() later checks against this network's generation. The
 * destructor stops the threads before the lists they were given are destroyed.
 */
#include "net/network.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "console/output.h"
#include "net/receive_thread.h"

namespace corvatel {
namespace {

std::string textOf(const SocketAddress& address) { return addressText(address).value_or("(null)"); }

}  // namespace

Network::Network(FloodProtection& flood, std::uint32_t generation) : flood_(flood), generation_(generation) {}

Network::~Network() { stopReceiving(); }

NetInterface& Network::addInterface(const NetInterface& interface) {
  // Each entry is held by unique_ptr, so the returned reference stays valid when later additions
  // reallocate the vector.
  interfaces_.push_back(std::make_unique<NetInterface>(interface));
  return *interfaces_.back();
}

Sender& Network::addSender(std::unique_ptr<Sender> sender) {
  senders_.push_back(std::move(sender));
  return *senders_.back();
}

Receiver& Network::addReceiver(std::unique_ptr<Receiver> receiver) {
  receiver->network = this;
  // The index is the receiver's position in the list. The third receiver of generation 1 gets {1,
  // 2}, and the primary receiver always has index 0.
  receiver->id = ReceiverId{generation_, static_cast<std::uint32_t>(receivers_.size())};
  receivers_.push_back(std::move(receiver));
  return *receivers_.back();
}

void Network::addDestination(const Destination& destination) { destinations_.push_back(destination); }

std::optional<Network::Identity> Network::primaryIdentity() const {
  const Receiver* primary = primaryReceiver();
  if (!primary) return std::nullopt;
  // From its interface and port, not lastSource, which its thread rewrites.
  SocketAddress address = primary->interface ? primary->interface->address : SocketAddress();
  // The port is set only on an IP address. Without an interface, the empty address is returned
  // unchanged.
  if (address.isIpv4() || address.isIpv6()) address.setPort(primary->port);
  return Identity{primary->id, address};
}

const Receiver* Network::receiver(ReceiverId id) const {
  // An id from another network start, or past the end of the list, yields null rather than another
  // network's receiver.
  if (id.generation != generation_ || id.index >= receivers_.size()) return nullptr;
  return receivers_[id.index].get();
}

bool Network::isOwnDatagram(const SocketAddress& source) const {
  return std::any_of(senders_.begin(), senders_.end(), [&](const std::unique_ptr<Sender>& sender) {
    // A sender without an interface, or bound to another port, is rejected before any address is
    // compared.
    if (!sender->interface || sender->port != source.port()) return false;
    const SocketAddress& own = sender->interface->address;
    if (own.family() != source.family()) return false;
    if (source.isIpv4()) return own.ipv4().sin_addr.s_addr == source.ipv4().sin_addr.s_addr;
    if (source.isIpv6()) {
      const sockaddr_in6& a = own.ipv6();
      const sockaddr_in6& b = source.ipv6();
      return a.sin6_flowinfo == b.sin6_flowinfo && a.sin6_scope_id == b.sin6_scope_id &&
             IN6_ARE_ADDR_EQUAL(&a.sin6_addr, &b.sin6_addr);
    }
    return false;
  });
}

int Network::sendToAll(std::span<const std::uint8_t> datagram) {
  if (datagram.empty()) return 0;
  const int length = static_cast<int>(datagram.size());
  for (const Destination& destination : destinations_) {
    // A destination without a sender counts as a failed send and is reported like one.
    if (!destination.sender || sendDatagram(*destination.sender, destination.address, datagram) != length) {
      printLine("Unable to send a message to %ls", textOf(destination.address));
    } else {
      // The time is stored for every destination reached. lastSentToAll reads it from other
      // threads, so the single atomic value needs no lock.
      lastSentToAll_.store(receiveClockSeconds(), std::memory_order_relaxed);
    }
  }
  // The full length is returned even when some or all destinations failed. The failures are only
  // printed.
  return length;
}

std::optional<std::int64_t> Network::lastSentToAll() const {
  const std::int64_t sent = lastSentToAll_.load(std::memory_order_relaxed);
  if (sent == kNeverSent) return std::nullopt;
  return sent;
}

int Network::sendTo(ReceiverId heardOn, const SocketAddress& address, std::span<const std::uint8_t> datagram) {
  const Receiver* heard = receiver(heardOn);
  // A user heard on a network that has stopped has no way back.
  const int sent = heard && heard->linkedSender ? sendDatagram(*heard->linkedSender, address, datagram) : -1;
  if (sent != static_cast<int>(datagram.size())) printLine("Unable to send a message to %ls", textOf(address));
  return sent;
}

Status Network::startReceiving(DatagramSink& sink, const std::function<void()>& onAddressListChanged) {
  sink_ = &sink;
  // The receivers of each socket, in the order they are listed.
  std::vector<std::pair<PortSocket*, std::vector<Receiver*>>> bySocket;
  for (const auto& receiver : receivers_) {
    // Receivers without a socket get no thread.
    if (!receiver->socket) continue;
    auto found = std::find_if(bySocket.begin(), bySocket.end(),
                              [&](const auto& entry) { return entry.first == receiver->socket.get(); });
    // New sockets are appended, so threads start in the order each socket is first used.
    if (found == bySocket.end()) found = bySocket.insert(bySocket.end(), {receiver->socket.get(), {}});
    found->second.push_back(receiver.get());
  }
  Status result;
  for (auto& [socket, receivers] : bySocket) {
    // The receiver list is moved into the thread. The bySocket entry is not used again.
    auto thread = std::make_unique<ReceiveThread>(*socket, std::move(receivers), onAddressListChanged);
    if (const Status started = thread->start(); !started.ok()) {
      // Only the first failure is returned. Later failed threads are skipped but the loop goes on.
      if (result.ok()) result = started;
      continue;
    }
    threads_.push_back(std::move(thread));
  }
  return result;
}

void Network::stopReceiving() {
  // Every thread is stopped and waited for before the owners are released.
  for (const auto& thread : threads_) thread->stop();
  threads_.clear();
}

}  // namespace corvatel
