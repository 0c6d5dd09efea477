// Texts, activity lines and topics of ordinary channels.
//
// A typed line goes out as ChannelMsg, "/me" as ChannelMeMsg, "/topic" and
// "/add" as NewTopic, all signed and to everybody; the program's own datagrams
// come back and are shown like everybody else's. A user joining a channel that
// has a topic is sent it with Topic. Every operation here is called with
// the registry's lock held. The sending operations return 0 after sending or after
// refusing their input with a message; sendTopic returns the failed send's
// value otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvatel {

struct User;
struct Channel;
struct ChatContext;
struct Recipient;
class Dispatcher;
class Registry;

// Limits in UTF-16 code units: the text of a channel message, and a complete
// topic with its setter's suffix.
inline constexpr std::size_t kMaxChannelTextUnits = 960;
inline constexpr std::size_t kMaxTopicUnits = 965;

// A chat line, or an activity line ("/me") when `action` is set.
int sendChannelMsg(ChatContext& chat, std::string_view channelName, std::string_view text, bool action);
// The complete topic as the topic and add commands composed it: it ends in a
// space and the setter's nick in parentheses, which receivers take as its setter.
int sendNewTopic(ChatContext& chat, std::string_view channelName, std::string_view topic);
// The channel's topic to one user who has just joined it.
int sendTopic(ChatContext& chat, std::string_view channelName, std::string_view topic, const Recipient& recipient);

// A received text with every line break made a line feed: CR LF becomes LF;
// a lone CR, FF, U+2028 and U+2029 become LF; everything else stays.
std::string normalizeLineBreaks(std::string_view text);
// The setter named at the end of a topic: the text between the last "(" that
// follows a space (and is not the first character) and the last ")" after it;
// empty when there is no such pair.
std::string topicSetterNick(std::string_view topic);

// The lines of channel events. A line about a joined channel other than the
// current one begins with the channel's name and ": ". Received text is shown
// as text, never used as a format.
// A chat or activity line; the channel is current when its name is exactly
// `channelName` (as the message named it).
void printChannelText(Registry& registry, std::string_view channelName, std::string_view nick, std::string_view text, bool action,
                      int color);
// "... has set new topic" and the topic itself, for a channel found joined.
void printTopicSet(Registry& registry, const Channel& channel, std::string_view nick, int color);
void printTopicText(Registry& registry, const Channel& channel, std::string_view topic, int color);

// Installs the handlers of ChannelMsg, ChannelMeMsg, NewTopic and Topic.
void installChannelMessageHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
