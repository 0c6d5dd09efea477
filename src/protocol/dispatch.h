// Routing of received datagrams to the handler of their message type, and the
// small operations every handler shares. The message families install their
// handlers at start-up; a type without a handler is ignored without output.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/message_type.h"

namespace corvatel {

class Receiver;

// What a handler is given: the message from its type byte on (for the 'Q'
// family from its sub-type byte on), where it arrived and the id of its datagram.
struct IncomingMessage {
  MessageType type;
  std::span<const std::uint8_t> message;
  Receiver* receiver = nullptr;
  std::string_view id;

  // The fields: everything after the type (or sub-type) byte.
  std::span<const std::uint8_t> fields() const { return message.subspan(1); }
};

using MessageHandler = bool (*)(const IncomingMessage&);

// Installs (or, with nullptr, removes) the handler of one message type.
void setMessageHandler(MessageType type, MessageHandler handler);

// Hands the message (the datagram from its type byte on) to its handler and
// gives the handler's result; false for a type without one. The caller holds
// rosterLock.
bool dispatchDatagram(std::span<const std::uint8_t> message, Receiver* receiver, std::string_view id);

// With message diagnostics on, prints the type's name as an inverse line.
void traceMessageHeading(MessageType type);

// Sleeps 0 to 500 ms, so that peers answering the same request spread their
// replies instead of answering all at once.
void randomReplyDelay();

}  // namespace corvatel
