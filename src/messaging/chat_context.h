// What every message family works with, handed to each operation instead of
// reached for: the picture of the network (with its lock), the outbox every
// datagram leaves through, the crypto services signatures are checked with,
// and the timer that sends delayed replies. The application owns all four.
// It also keeps which participants sharing the local nick were warned about,
// and the signed messages waiting for their sender's key.
#pragma once

#include "messaging/held_messages.h"
#include "messaging/shared_nick.h"

namespace corvatel {

class Registry;
class Outbox;
class CryptoContext;
class ReplyScheduler;

struct ChatContext {
  Registry& registry;
  Outbox& outbox;
  const CryptoContext& crypto;
  ReplyScheduler& replies;
  SharedNickWarnings sharedNicks{};  // used under the registry's lock
  HeldMessages heldMessages{};       // used under the registry's lock
};

}  // namespace corvatel
