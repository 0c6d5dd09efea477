// The chat network of one network start: the interfaces, senders, receivers
// and destinations the configuration (or the defaults) described, one receive
// thread per receiver, and the transport through which every message leaves.
//
//   startNetwork(path, settings, onChange)   configuration read, sockets open,
//                                             transport installed, threads running
//   stopNetwork()                             channels left, threads ended,
//                                             transport back to none, sockets closed
//
// The lists are filled while the configuration is read and not changed once
// the threads run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "net/sockets.h"
#include "roster/registry.h"

namespace corvatel {

class ReceiveThread;

class Network {
 public:
  Network();
  // Ends the receive threads; the sockets close with their owners (a socket a
  // receiver shares closes once, with its sender).
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  NetInterface& addInterface(const NetInterface& interface);
  Sender& addSender(std::unique_ptr<Sender> sender);
  Receiver& addReceiver(std::unique_ptr<Receiver> receiver);  // the network becomes its `network`
  void addDestination(const Destination& destination);

  const std::vector<std::unique_ptr<NetInterface>>& interfaces() const { return interfaces_; }
  const std::vector<std::unique_ptr<Sender>>& senders() const { return senders_; }
  const std::vector<std::unique_ptr<Receiver>>& receivers() const { return receivers_; }
  const std::vector<Destination>& destinations() const { return destinations_; }

  // The first receiver: the one on which the program's own datagrams are
  // handled (every other receiver drops them). None without receivers.
  Receiver* primaryReceiver() const { return receivers_.empty() ? nullptr : receivers_.front().get(); }
  bool owns(const Receiver* receiver) const;

  // Whether a datagram from `source` was sent by this program: one of the
  // senders has an interface of the source's family, the source's address
  // (IPv6: with its flow information and scope id) and is bound to its port.
  bool isOwnDatagram(const SocketAddress& source) const;

  // To every destination through its sender; a destination the whole datagram
  // did not reach is reported with "Unable to send a message to %ls". Returns
  // the length (0 for an empty datagram, which is not sent).
  int sendToAll(std::span<const std::uint8_t> datagram) const;
  // To the user's replyAddress through the sender linked to the receiver it
  // was heard on (one of this network's). Returns the bytes sent, reporting a
  // failure as sendToAll does. The caller holds rosterLock.
  int sendToUser(const User& user, std::span<const std::uint8_t> datagram) const;

  // Starts one receive thread per receiver that has a socket.
  // `onAddressListChanged` runs on a receive thread that saw the machine's set
  // of local addresses change; that thread then ends.
  void startReceiving(const std::function<void()>& onAddressListChanged);
  // Ends every receive thread and waits for it. Not from a receive thread.
  void stopReceiving();

 private:
  std::vector<std::unique_ptr<NetInterface>> interfaces_;
  std::vector<std::unique_ptr<Sender>> senders_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
  std::vector<Destination> destinations_;
  std::vector<std::unique_ptr<ReceiveThread>> threads_;
};

// Reads the configuration (configuration.h: `configPath` as given with /c,
// `settings` updated from the document), builds the network from its network
// section or the defaults, makes the first receiver the local user's heardOn
// (its own address and port the local user's replyAddress), installs the
// network as the transport and starts the receive threads.
void startNetwork(const std::string& configPath, ConfigurationSettings& settings,
                  std::function<void()> onAddressListChanged);
// Leaves every joined channel while the sockets are still open (which also
// empties the registry but for the local user), ends the receive threads, puts
// the transport back to none and closes every socket. Does nothing when no
// network runs. Safe from any thread but a receive thread; sends in progress
// under rosterLock finish first.
void stopNetwork();

// The user was heard through the datagram `receiver` is handling: heardOn
// becomes the receiver and replyAddress the datagram's source, with the port
// replaced by the receiver's own (the port peers receive on).
void recordSource(User& user, Receiver* receiver);

// The index of the first user at or after `position` in the registry's list
// whom the datagram `receiver` is handling comes from: the local user when the
// datagram is the program's own, a remote user heard on this receiver at the
// same address (IPv4: 4 bytes, IPv6: 16 bytes; ports, flow and scope not
// compared). The list's size when there is none. Call it again from the
// position after a match for every user at the source.
std::size_t nextUserAtSource(std::size_t position, const Receiver* receiver,
                             const Registry& users = registry());

}  // namespace corvatel
