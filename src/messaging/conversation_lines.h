// Lines that belong to a conversation: a channel's texts, topics, joins and
// leaves, and the lines of a private conversation with one user. Each is
// printed as every line is and also appended to that conversation's chat log.
// Callers format the line with shownText and hold the registry's lock.
#pragma once

#include <string>
#include <string_view>

namespace corvatel {

class Registry;

// A line about the channel `channelName`. Its log is the joined channel's,
// named as the registry stores it; a secure channel's lines are logged only
// when the logging settings ask for it.
void showChannelLine(Registry& registry, std::string_view channelName, int color, bool inverse,
                     const std::string& line);

// "[HH:MM] NICK has joined to CHANNEL channel" and "... has left ...", as
// channel lines.
void showJoinLine(Registry& registry, std::string_view nick, std::string_view channelName, int color);
void showLeaveLine(Registry& registry, std::string_view nick, std::string_view channelName, int color);

// A line of the private conversation with `nick`.
void showPrivateLine(std::string_view nick, int color, const std::string& line);

// A line of the private conversation with `nick` that the screen does not
// show (what the local user sent): the log alone gets it.
void logPrivateLine(std::string_view nick, const std::string& line);

// A chat or activity line that mentions the local nick, from somebody else,
// notifies the user and is shown highlighted when the settings ask for it.
// Returns whether to highlight it.
bool noticeMention(const Registry& registry, std::string_view channelName, std::string_view nick,
                   std::string_view text);

}  // namespace corvatel
