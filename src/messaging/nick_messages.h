// Nicks, statuses and channel lists: the nick command (NickName to everybody),
// the channels command (Channels to one user) and its answer ReplyChannels,
// and the handlers of NickName, ChangeNickName, NewStatus, WndState, Channels
// and ReplyChannels. Each sending operation returns 0 after sending or after
// refusing its input with a message, else the failed send's value.
// Everything but sendNickName is called with the registry's lock held.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvatel {

struct ChatContext;
struct User;
class Dispatcher;

// Sends NickName with the new nick. The local nick changes only when the
// program's own NickName comes back. Takes the registry's lock itself: the
// nick command runs without it.
int sendNickName(ChatContext& chat, std::string_view newNick);
// Asks a known user for the channels it has joined.
int requestChannels(ChatContext& chat, std::string_view nick);
// Answers a Channels request with the local user's joined ordinary channels.
int sendReplyChannels(ChatContext& chat, const User& user);

// The lines a received channel list prints: "#Main#dev#" gives "#Main" and
// "#dev", "#@sec#" gives "@sec", "#" and "" give none.
std::vector<std::string_view> channelListPieces(std::string_view list);

// Installs the handlers of NickName, ChangeNickName, NewStatus, WndState,
// Channels and ReplyChannels.
void installNickMessageHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
