/*
 * Keeps one atomic handler pointer per message type: setMessageHandler fills a slot, and
 * dispatchDatagram classifies a datagram with messageTypeOf and passes it to that slot's handler
 * as an IncomingMessage. The table is a function-local static, so it exists before the first
 * handler is installed, whatever the start-up order. randomReplyDelay shares one clock-seeded
 * generator among all callers behind a mutex.
 */
#include "protocol/dispatch.h"

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "base/verbose.h"
#include "console/output.h"

namespace corvatel {
namespace {

// Flood is the last enumerator, so this gives 32, one slot per message type.
constexpr std::size_t kMessageTypeCount = static_cast<std::size_t>(MessageType::Flood) + 1;
// The reply delay: a draw of 0-32767, taken modulo 500 above 500.
constexpr int kLargestDraw = 32767;
constexpr int kLongestReplyDelayMs = 500;

std::array<std::atomic<MessageHandler>, kMessageTypeCount>& handlers() {
  // The empty braces value-initialise every slot to nullptr, which dispatchDatagram treats as no
  // handler.
  static std::array<std::atomic<MessageHandler>, kMessageTypeCount> table{};
  return table;
}

}  // namespace

void setMessageHandler(MessageType type, MessageHandler handler) {
  handlers()[static_cast<std::size_t>(type)].store(handler);
}

bool dispatchDatagram(std::span<const std::uint8_t> message, Receiver* receiver, std::string_view id) {
  const std::optional<MessageType> type = messageTypeOf(message);
  if (!type) return false;
  const MessageHandler handler = handlers()[static_cast<std::size_t>(*type)].load();
  if (!handler) return false;
  // Handlers of the secure family start at their sub-type byte.
  const std::span<const std::uint8_t> own = message.front() == kSecureTypeByte ? message.subspan(1) : message;
  return handler(IncomingMessage{*type, own, receiver, id});
}

void traceMessageHeading(MessageType type) {
  if (verbose().messages) printInverseLine("%ls", messageTypeName(type));
}

void randomReplyDelay() {
  static std::mutex lock;
  static std::minstd_rand generator(
      static_cast<std::minstd_rand::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  int draw;
  {
    std::lock_guard guard(lock);
    draw = std::uniform_int_distribution<int>(0, kLargestDraw)(generator);
  }
  // A draw of 1234 becomes 234 ms, while draws of 0 to 500 are kept as they are.
  if (draw > kLongestReplyDelayMs) draw %= kLongestReplyDelayMs;
  std::this_thread::sleep_for(std::chrono::milliseconds(draw));
}

}  // namespace corvatel
