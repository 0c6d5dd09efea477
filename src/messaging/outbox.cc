/*
 * Implements the outbox, which builds datagrams from its counter and signer and sends them through
 * a transport that can be replaced at any time. The transport pointer has its own lock and is
 * copied out for each send, so a send keeps its transport even if setTransport swaps it meanwhile.
 * With no network, a transport that drops everything is used.
 */
#include "messaging/outbox.h"

#include "roster/user.h"

namespace corvatel {
namespace {

// Without a network there is nowhere to send: everything is taken and dropped.
class NoTransport : public Transport {
 public:
  // Claims the whole datagram was taken, so broadcasts look successful while nothing leaves.
  int sendToAll(std::span<const std::uint8_t> datagram) override { return static_cast<int>(datagram.size()); }
  // Returning -1 makes every direct send report a failure.
  int sendTo(ReceiverId, const SocketAddress&, std::span<const std::uint8_t>) override { return -1; }
};

}  // namespace

Recipient recipientOf(const User& user) { return {user.nick, user.heardOn, user.replyAddress}; }

Outbox::Outbox(const CryptoContext* signer) : signer_(signer), transport_(std::make_shared<NoTransport>()) {}

Outbox::Outbox(const CryptoContext* signer, std::uint32_t counterStart)
    : counter_(counterStart), signer_(signer), transport_(std::make_shared<NoTransport>()) {}

std::vector<std::uint8_t> Outbox::build(MessageType type, std::span<FieldSpec> fields) {
  return buildDatagram(type, fields, counter_, signer_);
}

std::shared_ptr<Transport> Outbox::transport() const {
  std::lock_guard guard(transportLock_);
  return transport_;
}

void Outbox::setTransport(std::shared_ptr<Transport> transport) {
  // A null transport is replaced, so transport() never yields null.
  if (!transport) transport = std::make_shared<NoTransport>();
  std::lock_guard guard(transportLock_);
  transport_ = std::move(transport);
}

int Outbox::sendToAll(std::span<const std::uint8_t> datagram) {
  // The transport's count is ignored; it reports its own failures.
  transport()->sendToAll(datagram);
  return 0;
}

int Outbox::sendToUser(const User& user, std::span<const std::uint8_t> datagram) {
  return sendTo(recipientOf(user), datagram);
}

int Outbox::sendTo(const Recipient& recipient, std::span<const std::uint8_t> datagram) {
  const int sent = transport()->sendTo(recipient.heardOn, recipient.replyAddress, datagram);
  // For a 40-byte datagram, a result of 40 gives 0 and a partial 12 is passed on as 12.
  if (sent == static_cast<int>(datagram.size())) return 0;
  // Nothing sent is a failure too, and must not read as success.
  return sent != 0 ? sent : -1;
}

}  // namespace corvatel
