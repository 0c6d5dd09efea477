// Routing of received messages to the handler of their message type. The
// message families install their handlers at start-up; a type without a
// handler is ignored without output.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/receiver_id.h"
#include "base/socket_address.h"
#include "messaging/chat_context.h"
#include "messaging/message_origin.h"
#include "net/datagram_sink.h"
#include "protocol/message_type.h"

namespace corvatel {

// What a handler is given: the message from its type byte on (for the 'Q'
// family from its sub-type byte on), where it came from and the id of its
// datagram.
struct IncomingMessage {
  MessageType type;
  std::span<const std::uint8_t> message;
  std::string_view id;
  MessageOrigin origin;

  // The fields: everything after the type (or sub-type) byte.
  std::span<const std::uint8_t> fields() const { return message.subspan(1); }
};

// A handler returns false when the message is too short to read at all.
using MessageHandler = bool (*)(ChatContext& chat, const IncomingMessage& message);

struct FloodProtection;

class Dispatcher : public DatagramSink {
 public:
  // Without flood settings a flooding source's datagrams are only dropped.
  explicit Dispatcher(ChatContext& chat) : chat_(chat) {}
  // `flood` (its ignore time) must outlive the dispatcher.
  Dispatcher(ChatContext& chat, const FloodProtection& flood) : chat_(chat), flood_(&flood) {}

  // Installs (or, with nullptr, removes) the handler of one message type.
  void setHandler(MessageType type, MessageHandler handler);

  // Hands the message (the datagram from its type byte on) to its handler and
  // gives the handler's result; false for a type without one. Held messages
  // whose time is over are dropped first; after the handler, those held for a
  // sender whose key is known now are handled, in the order they came
  // (messaging/key_recovery.h). The caller holds the registry's lock.
  bool dispatch(std::span<const std::uint8_t> message, const MessageOrigin& origin, std::string_view id);

  // From the receive path: dispatches under the registry's lock.
  void onDatagram(const ReceivedDatagram& datagram) override;
  // A flooding source's datagram is dropped; under the registry's lock every
  // remote user heard at that source and not yet ignored is told with a Flood
  // and ignored for the configured time.
  void onFlood(const ReceivedDatagram& datagram) override;

 private:
  bool handle(std::span<const std::uint8_t> message, const MessageOrigin& origin, std::string_view id);
  void handleReleasedMessages();

  static constexpr std::size_t kTypeCount = static_cast<std::size_t>(MessageType::Flood) + 1;

  ChatContext& chat_;
  const FloodProtection* flood_ = nullptr;
  std::array<std::atomic<MessageHandler>, kTypeCount> handlers_{};
};

// With message diagnostics on, prints the type's name as an inverse line.
void traceMessageHeading(MessageType type);

}  // namespace corvatel
