/*
 * Prints the lines of channel and private conversations and appends each to its conversation's
 * chat log. Channel lines are logged under the joined channel's stored name, and secure channels
 * follow their own logging setting. Private lines go to a log named by the other user's nick.
 * noticeMention notifies about mentions of the local nick and tells the caller whether to
 * highlight the line.
 */
#include "messaging/conversation_lines.h"

#include "base/utf8.h"
#include "console/chat_log.h"
#include "console/notifications.h"
#include "console/output.h"
#include "roster/channel.h"
#include "roster/registry.h"

namespace corvatel {

void showChannelLine(Registry& registry, std::string_view channelName, int color, bool inverse,
                     const std::string& line) {
  // The line is passed as an argument to "%ls", so received text is never read as a format.
  printColoredLine(color, inverse, "%ls", line);
  // A channel just left (the local user's own leave line) is no longer in
  // the registry: its name tells whether it was secure.
  const Channel* channel = registry.findJoinedChannel(channelName);
  // Once the channel is no longer joined, only the name's prefix can tell whether it was secure.
  const bool secure = channel ? channel->secure : channelName.starts_with(kSecureChannelPrefix);
  // Logging under the registry's stored name sends differently spelled names of the same joined
  // channel to one log.
  if (chatLog().logs(secure)) chatLog().append(channel ? std::string_view(channel->name) : channelName, line);
}

void showJoinLine(Registry& registry, std::string_view nick, std::string_view channelName, int color) {
  showChannelLine(registry, channelName, color, false,
                  shownText("[%ls] %ls has joined to %ls channel", currentTimeText(false), nick, channelName));
}

void showLeaveLine(Registry& registry, std::string_view nick, std::string_view channelName, int color) {
  showChannelLine(registry, channelName, color, false,
                  shownText("[%ls] %ls has left %ls channel", currentTimeText(false), nick, channelName));
}

void showPrivateLine(std::string_view nick, int color, const std::string& line) {
  printColoredLine(color, false, "%ls", line);
  logPrivateLine(nick, line);
}

void logPrivateLine(std::string_view nick, const std::string& line) {
  // Private conversations are logged under the non-secure setting.
  if (chatLog().logs(false)) chatLog().append(nick, line);
}

bool noticeMention(const Registry& registry, std::string_view channelName, std::string_view nick,
                   std::string_view text) {
  const std::string& localNick = registry.localUser().nick;
  // Lines sent by the local nick, compared without case, and lines that do not mention it never
  // notify.
  if (equalNoCase(nick, localNick) || !mentionsNick(text, localNick)) return false;
  notifyUser(shownText("Corvatel: %ls in %ls", nick, channelName));
  // The notification is always sent. The setting decides only whether the line is highlighted.
  return notificationSettings().highlight;
}

}  // namespace corvatel
