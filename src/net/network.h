// The chat network of one network start: the interfaces, senders, receivers
// and destinations the configuration (or the defaults) described, one receive
// thread per socket (all senders and receivers of one port share a socket),
// and the transport through which every message leaves.
//
// The lists are filled while the configuration is read and not changed once
// the threads run. Receivers are known outside this layer only by their
// ReceiverId: the network's generation and the receiver's place in the list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/datagram_sink.h"
#include "net/duplicate_window.h"
#include "net/sockets.h"
#include "net/transport.h"

namespace corvatel {

class ReceiveThread;

class Network : public Transport {
 public:
  // `flood` is the process's flood protection: read by the receive path,
  // written by the configuration reader. `generation` tells this network's
  // receiver ids from those of every other network start (not 0).
  explicit Network(FloodProtection& flood, std::uint32_t generation = 1);
  // Ends the receive threads; each socket closes with the last sender or
  // receiver that uses it.
  ~Network() override;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  NetInterface& addInterface(const NetInterface& interface);
  Sender& addSender(std::unique_ptr<Sender> sender);
  Receiver& addReceiver(std::unique_ptr<Receiver> receiver);  // the network becomes its `network`, and names it
  void addDestination(const Destination& destination);

  const std::vector<std::unique_ptr<NetInterface>>& interfaces() const { return interfaces_; }
  const std::vector<std::unique_ptr<Sender>>& senders() const { return senders_; }
  const std::vector<std::unique_ptr<Receiver>>& receivers() const { return receivers_; }
  const std::vector<Destination>& destinations() const { return destinations_; }
  FloodProtection& floodProtection() const { return flood_; }
  std::uint32_t generation() const { return generation_; }

  // The first receiver: the one on which the program's own datagrams are
  // handled (every other receiver drops them). None without receivers.
  Receiver* primaryReceiver() const { return receivers_.empty() ? nullptr : receivers_.front().get(); }
  // The primary receiver as the layers above know it: its id and its own
  // address and port (where the local user is heard). None without receivers.
  struct Identity {
    ReceiverId id;
    SocketAddress address;
  };
  std::optional<Identity> primaryIdentity() const;
  // The receiver an id names; none for an id of another network start.
  const Receiver* receiver(ReceiverId id) const;

  // Whether a datagram from `source` was sent by this program: one of the
  // senders has an interface of the source's family, the source's address
  // (IPv6: with its flow information and scope id) and is bound to its port.
  bool isOwnDatagram(const SocketAddress& source) const;

  // To every destination through its sender; a destination the whole datagram
  // did not reach is reported with "Unable to send a message to %ls". Returns
  // the length (0 for an empty datagram, which is not sent).
  int sendToAll(std::span<const std::uint8_t> datagram) override;
  // When a datagram last left for at least one destination (seconds of
  // receiveClockSeconds); none before the first. Own datagrams to everybody
  // should come back after it.
  std::optional<std::int64_t> lastSentToAll() const;
  // To `address` through the sender linked to receiver `heardOn` of this
  // network. Returns the bytes sent, reporting a failure as sendToAll does.
  int sendTo(ReceiverId heardOn, const SocketAddress& address, std::span<const std::uint8_t> datagram) override;

  // Starts one receive thread per socket that receivers use; each hands a
  // datagram to the receiver it belongs to. Accepted datagrams go to `sink`,
  // which must outlive the threads. `onAddressListChanged` runs on a receive
  // thread that saw the machine's set of local addresses change; that thread
  // then ends. It must not stop the network. Returns the failure of the
  // first thread that could not start (each failure is printed); the other
  // threads run all the same.
  Status startReceiving(DatagramSink& sink, const std::function<void()>& onAddressListChanged);
  // Ends every receive thread and waits for it. Never from a receive thread
  // (a sink's handler or the address callback): that aborts.
  void stopReceiving();

  // Where the receive path hands accepted datagrams; none until startReceiving.
  DatagramSink* sink() const { return sink_; }
  void setSink(DatagramSink* sink) { sink_ = sink; }

 private:
  FloodProtection& flood_;
  std::uint32_t generation_;
  DatagramSink* sink_ = nullptr;
  std::vector<std::unique_ptr<NetInterface>> interfaces_;
  std::vector<std::unique_ptr<Sender>> senders_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
  std::vector<Destination> destinations_;
  std::vector<std::unique_ptr<ReceiveThread>> threads_;
  static constexpr std::int64_t kNeverSent = -1;
  std::atomic<std::int64_t> lastSentToAll_{kNeverSent};
};

}  // namespace corvatel
