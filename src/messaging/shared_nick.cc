/*
 * Warns the local user when a datagram from another address and port announces the local nick. The
 * cheap checks run first, and the address is recorded only after the nick has matched.
 */
#include "messaging/shared_nick.h"

#include <optional>

#include "base/nick.h"
#include "base/utf8.h"
#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/dispatch.h"
#include "net/interfaces.h"
#include "roster/registry.h"

namespace corvatel {

void warnIfSharedNick(ChatContext& chat, const IncomingMessage& message, std::string_view announcedNick) {
  if (message.origin.fromSelf || announcedNick.empty()) return;
  const User& local = chat.registry.localUser();
  if (!equalNoCase(storedNick(announcedNick), local.nick)) return;
  const std::optional<std::string> address = addressText(message.origin.source);
  // firstTime stores the address, so it runs last: an address counts as warned only once a warning
  // is really printed, and a source whose address gives no text is never stored.
  if (!address || !chat.sharedNicks.firstTime(*address)) return;
  printColoredLine(local.colorIndex & 0x0F, false, "Another participant at %ls uses your nick %ls; choose another with /nick NAME",
                   *address, local.nick);
}

}  // namespace corvatel
