// Building and sending the datagrams of this program: the datagram counter
// every id comes from, the key pair every signature is made with, and the
// transport every datagram leaves through (the running network, or none).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/transport.h"
#include "protocol/datagram.h"

namespace corvatel {

class CryptoContext;
struct User;

// Where a reply to one user goes, taken from the user when the reply is
// decided on, so a reply sent later needs no pointer into the registry.
struct Recipient {
  std::string nick;
  ReceiverId heardOn;
  SocketAddress replyAddress;
};
Recipient recipientOf(const User& user);

class Outbox {
 public:
  // `signer` makes the signatures (none: zero-filled slots); it must outlive
  // the outbox.
  explicit Outbox(const CryptoContext* signer);
  Outbox(const CryptoContext* signer, std::uint32_t counterStart);

  // The complete datagram of a message: the next id of the counter,
  // signatures made with the local key pair (zero-filled when there is none).
  std::vector<std::uint8_t> build(MessageType type, std::span<FieldSpec> fields);

  // Sends to every destination. Failures are reported by the transport; the
  // result is always 0.
  int sendToAll(std::span<const std::uint8_t> datagram);
  // Sends to one user where it was last heard: 0 when the whole datagram went
  // out, else what the transport gave (it has reported the failure); nothing
  // sent counts as a failure too.
  int sendToUser(const User& user, std::span<const std::uint8_t> datagram);
  int sendTo(const Recipient& recipient, std::span<const std::uint8_t> datagram);

  // Puts `transport` in place (none: datagrams go nowhere while no network
  // runs). A send in progress keeps the transport it started with.
  void setTransport(std::shared_ptr<Transport> transport);

 private:
  std::shared_ptr<Transport> transport() const;

  DatagramCounter counter_;
  const CryptoContext* signer_;
  mutable std::mutex transportLock_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace corvatel
