#include "messaging/dispatch.h"

#include <mutex>

#include "base/verbose.h"
#include "console/output.h"
#include "messaging/key_recovery.h"
#include "messaging/user_requests.h"
#include "net/duplicate_window.h"
#include "roster/registry.h"

namespace corvatel {

void Dispatcher::setHandler(MessageType type, MessageHandler handler) {
  handlers_[static_cast<std::size_t>(type)].store(handler);
}

bool Dispatcher::dispatch(std::span<const std::uint8_t> message, const MessageOrigin& origin, std::string_view id) {
  // Whatever arrives first: held messages whose time is over go before it.
  if (!chat_.heldMessages.empty()) expireHeldMessages(chat_);
  const bool handled = handle(message, origin, id);
  if (!chat_.heldMessages.empty()) handleReleasedMessages();
  return handled;
}

void Dispatcher::handleReleasedMessages() {
  // Straight to the handlers: these datagrams passed the duplicate and flood
  // filter when they arrived, and must not be counted again.
  for (const HeldMessages::Batch& batch : releasedHeldMessages(chat_)) {
    for (const HeldMessages::Message& held : batch.messages) handle(held.bytes, held.origin, held.id);
  }
}

bool Dispatcher::handle(std::span<const std::uint8_t> message, const MessageOrigin& origin, std::string_view id) {
  const std::optional<MessageType> type = messageTypeOf(message);
  if (!type) return false;
  const MessageHandler handler = handlers_[static_cast<std::size_t>(*type)].load();
  if (!handler) return false;
  // Handlers of the secure family start at their sub-type byte.
  const std::span<const std::uint8_t> own = message.front() == kSecureTypeByte ? message.subspan(1) : message;
  return handler(chat_, IncomingMessage{*type, own, id, origin});
}

void Dispatcher::onDatagram(const ReceivedDatagram& datagram) {
  const MessageOrigin origin{datagram.receiver, datagram.source, datagram.receiverPort, datagram.fromSelf};
  std::lock_guard roster(chat_.registry.lock());
  dispatch(datagram.frame.message, origin, datagram.frame.id.text());
}

void Dispatcher::onFlood(const ReceivedDatagram& datagram) {
  if (!flood_) return;
  // Whatever the datagram's type: it is its source that floods.
  const MessageOrigin origin{datagram.receiver, datagram.source, datagram.receiverPort, datagram.fromSelf};
  std::lock_guard roster(chat_.registry.lock());
  blockFloodingSource(chat_, origin, flood_->ignoreTime.load());
}

void traceMessageHeading(MessageType type) {
  if (verbose().messages) printInverseLine("%ls", messageTypeName(type));
}

}  // namespace corvatel
