/*
 * Installs the handlers of every message family on one dispatcher by calling the six family
 * installers in turn: presence, channel, user request, mass, nick and secure channel.
 */
#include "messaging/handlers.h"

#include "messaging/channel_messages.h"
#include "messaging/mass_messages.h"
#include "messaging/nick_messages.h"
#include "messaging/presence.h"
#include "messaging/secure_channels.h"
#include "messaging/user_requests.h"

namespace corvatel {

void installMessageHandlers(Dispatcher& dispatcher) {
  installPresenceHandlers(dispatcher);
  installChannelMessageHandlers(dispatcher);
  installUserRequestHandlers(dispatcher);
  installMassMessageHandlers(dispatcher);
  installNickMessageHandlers(dispatcher);
  installSecureChannelHandlers(dispatcher);
}

}  // namespace corvatel
