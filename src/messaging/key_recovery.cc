#include "messaging/key_recovery.h"

#include <chrono>

#include "base/utf8.h"

#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "messaging/handler_checks.h"
#include "messaging/reply_scheduler.h"
#include "messaging/user_requests.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

// The expiry runs just after the hold time, so it finds the message due.
constexpr std::chrono::milliseconds kExpiryMargin{50};

// The message from its type byte on: handlers of the secure family are given
// it from the sub-type byte.
std::vector<std::uint8_t> wholeMessage(const IncomingMessage& message) {
  std::vector<std::uint8_t> bytes;
  const std::uint8_t code = messageTypeInfo(message.type).code;
  if (code == kSecureTypeByte) bytes.push_back(code);
  bytes.insert(bytes.end(), message.message.begin(), message.message.end());
  return bytes;
}

int countOf(const HeldMessages::Batch& batch) { return static_cast<int>(batch.messages.size()); }

}  // namespace

bool heldForMissingKey(ChatContext& chat, const IncomingMessage& message, User& sender) {
  // The local user's key is its own: a message of its own that does not
  // verify is not waiting for anything.
  if (hasUsableKey(sender) || chat.registry.isLocal(sender)) return false;
  HeldMessages& held = chat.heldMessages;
  if (!held.hold(sender.nick, {wholeMessage(message), message.origin, std::string(message.id)})) {
    printDiagnostic("Public key of %ls is not known and too many messages are held: message dropped", sender.nick);
    return true;
  }
  printDiagnostic("Public key of %ls is not known: message held until it arrives", sender.nick);
  // No thread of its own: the reply timer wakes up once the time is over, and
  // every message handled in between expires what is due as well.
  chat.replies.schedule(std::chrono::duration_cast<std::chrono::milliseconds>(HeldMessages::kHoldTime) + kExpiryMargin,
                        [&chat] { expireHeldMessages(chat); });
  if (held.mayAsk(sender.nick) && sendPingPong(chat, sender, false) == 0) {
    printDiagnostic("Public key of %ls asked for", sender.nick);
  }
  return true;
}

void expireHeldMessages(ChatContext& chat) {
  for (const HeldMessages::Batch& batch : chat.heldMessages.takeExpired()) {
    printDiagnostic("Public key of %ls did not arrive in time: %d held message(s) dropped", batch.nick, countOf(batch));
  }
}

std::vector<HeldMessages::Batch> releasedHeldMessages(ChatContext& chat) {
  const Registry& roster = chat.registry;
  std::vector<HeldMessages::Batch> released = chat.heldMessages.takeReady([&roster](std::string_view nick) {
    // Looked for without a lookup: asking is not hearing from the user.
    for (const User* user : roster.users()) {
      if (equalNoCase(user->nick, nick)) return hasUsableKey(*user);
    }
    return false;
  });
  for (const HeldMessages::Batch& batch : released) {
    printDiagnostic("Public key of %ls arrived: %d held message(s) handled now", batch.nick, countOf(batch));
  }
  return released;
}

}  // namespace corvatel
