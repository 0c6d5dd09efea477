#include "net/network.h"

#include <algorithm>
#include <mutex>

#include "base/locks.h"
#include "console/output.h"
#include "net/network_config.h"
#include "net/receive_thread.h"
#include "net/transport.h"
#include "roster/presence.h"

namespace corvatel {
namespace {

std::string textOf(const SocketAddress& address) { return addressText(address).value_or("(null)"); }

// The network as the message families see it. It keeps the network alive
// while a send through it is in progress, even past stopNetwork.
class NetworkTransport : public Transport {
 public:
  explicit NetworkTransport(std::shared_ptr<const Network> network) : network_(std::move(network)) {}
  int sendToAll(std::span<const std::uint8_t> datagram) override { return network_->sendToAll(datagram); }
  int sendToUser(const User& user, std::span<const std::uint8_t> datagram) override {
    return network_->sendToUser(user, datagram);
  }

 private:
  std::shared_ptr<const Network> network_;
};

struct Running {
  std::mutex lock;
  std::shared_ptr<Network> network;
};

Running& running() {
  static Running instance;
  return instance;
}

}  // namespace

Network::Network() = default;

Network::~Network() { stopReceiving(); }

NetInterface& Network::addInterface(const NetInterface& interface) {
  interfaces_.push_back(std::make_unique<NetInterface>(interface));
  return *interfaces_.back();
}

Sender& Network::addSender(std::unique_ptr<Sender> sender) {
  senders_.push_back(std::move(sender));
  return *senders_.back();
}

Receiver& Network::addReceiver(std::unique_ptr<Receiver> receiver) {
  receiver->network = this;
  receivers_.push_back(std::move(receiver));
  return *receivers_.back();
}

void Network::addDestination(const Destination& destination) { destinations_.push_back(destination); }

bool Network::owns(const Receiver* receiver) const {
  return std::any_of(receivers_.begin(), receivers_.end(),
                     [receiver](const std::unique_ptr<Receiver>& listed) { return listed.get() == receiver; });
}

bool Network::isOwnDatagram(const SocketAddress& source) const {
  return std::any_of(senders_.begin(), senders_.end(), [&](const std::unique_ptr<Sender>& sender) {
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

int Network::sendToAll(std::span<const std::uint8_t> datagram) const {
  if (datagram.empty()) return 0;
  const int length = static_cast<int>(datagram.size());
  for (const Destination& destination : destinations_) {
    if (!destination.sender || sendDatagram(*destination.sender, destination.address, datagram) != length) {
      printLine("Unable to send a message to %ls", textOf(destination.address));
    }
  }
  return length;
}

int Network::sendToUser(const User& user, std::span<const std::uint8_t> datagram) const {
  const Receiver* receiver = user.heardOn;
  // A user heard on a network that has stopped has no way back.
  const int sent = owns(receiver) && receiver->linkedSender
                       ? sendDatagram(*receiver->linkedSender, user.replyAddress, datagram)
                       : -1;
  if (sent != static_cast<int>(datagram.size())) printLine("Unable to send a message to %ls", textOf(user.replyAddress));
  return sent;
}

void Network::startReceiving(const std::function<void()>& onAddressListChanged) {
  for (const auto& receiver : receivers_) {
    if (receiver->descriptor() >= 0) threads_.push_back(std::make_unique<ReceiveThread>(*receiver, onAddressListChanged));
  }
}

void Network::stopReceiving() {
  for (const auto& thread : threads_) thread->stop();
  threads_.clear();
}

void startNetwork(const std::string& configPath, ConfigurationSettings& settings,
                  std::function<void()> onAddressListChanged) {
  // One network at a time: a network still running is left first.
  stopNetwork();
  auto network = std::make_shared<Network>();
  SystemSockets sockets;
  NetworkConfigReader reader(*network, sockets);
  loadConfiguration(configPath, reader, settings);
  {
    std::lock_guard roster(rosterLock());
    if (Receiver* primary = network->primaryReceiver()) {
      User& local = registry().localUser();
      local.heardOn = primary;
      local.replyAddress = primary->lastSource;  // its own address and port until a datagram arrives
    }
    // Before the threads start: handlers answer through it.
    replaceTransport(std::make_shared<NetworkTransport>(network));
  }
  network->startReceiving(onAddressListChanged);
  Running& state = running();
  std::lock_guard guard(state.lock);
  state.network = std::move(network);
}

void stopNetwork() {
  Running& state = running();
  std::shared_ptr<Network> network;
  {
    std::lock_guard guard(state.lock);
    network = state.network;
  }
  if (!network) return;
  // The drop thread (silent users) is stopped by its owner before this.
  // Leave messages go out while every socket is still open.
  leaveAllChannels();
  network->stopReceiving();
  // Sends from commands and handlers hold rosterLock: none is half done while
  // the transport goes and the sockets close.
  std::lock_guard roster(rosterLock());
  replaceTransport(nullptr);
  User& local = registry().localUser();
  local.heardOn = nullptr;
  local.replyAddress = SocketAddress();
  {
    std::lock_guard guard(state.lock);
    state.network.reset();
  }
  network.reset();
}

void recordSource(User& user, Receiver* receiver) {
  user.heardOn = receiver;
  if (!receiver) return;
  user.replyAddress = receiver->lastSource;
  if (user.replyAddress.isIpv4() || user.replyAddress.isIpv6()) user.replyAddress.setPort(receiver->port);
}

std::size_t nextUserAtSource(std::size_t position, const Receiver* receiver, const Registry& users) {
  const std::vector<User*>& list = users.users();
  if (!receiver) return list.size();
  const SocketAddress& source = receiver->lastSource;
  const bool own = receiver->network && receiver->network->isOwnDatagram(source);
  const auto atSource = [&](const User* user) {
    if (users.isLocal(*user)) return own;
    if (user->heardOn != receiver) return false;
    const SocketAddress& heard = user->replyAddress;
    if (heard.family() != source.family()) return false;
    if (source.isIpv4()) return heard.ipv4().sin_addr.s_addr == source.ipv4().sin_addr.s_addr;
    if (source.isIpv6()) return IN6_ARE_ADDR_EQUAL(&heard.ipv6().sin6_addr, &source.ipv6().sin6_addr);
    return heard == source;
  };
  for (std::size_t i = position; i < list.size(); ++i) {
    if (atSource(list[i])) return i;
  }
  return list.size();
}

}  // namespace corvatel
