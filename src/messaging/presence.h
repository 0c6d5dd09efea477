// Presence on the network: announcing the local user, learning who else is
// there and in which channels.
//
// The commands join, leave, list and here send List, Join, Leave and Here; the
// handlers of List, ReplyList, Join, Leave, Here and ReplyHere keep the
// registry up to date and answer List with ReplyList and Here with ReplyHere.
// Every operation here is called with the registry's lock held
// (leaveAllChannels takes it itself). Replies go out after a random delay
// through the chat's reply timer. The sending operations return 0 after sending or after refusing
// their input with a message; those that send to one user return the failed
// send's value otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvatel {

struct User;
struct Channel;
struct ChatContext;
struct Recipient;
class Dispatcher;

// The longest channel name "join" accepts, its '#' included; the refusal
// names the 34 characters that remain after it.
inline constexpr std::size_t kMaxChannelNameUnits = 35;
inline constexpr int kMaxChannelNameShown = 34;

// Versions up to this one announce no public key: their ReplyList carries no
// signature. Higher versions sign ReplyList and the Join of #Main.
inline constexpr std::uint32_t kLastUnsignedVersion = 0x00020000;

// The join command: sends Join (the form that carries the local identity and
// is signed for #Main), then joins the channel locally and makes it current.
// The join line is printed when the program's own Join comes back.
int joinChannel(ChatContext& chat, std::string_view name);  // the channel name with its '#'
// What the join command does once the name passed its checks: sends Join and
// joins the channel locally, printing nothing.
void enterChannel(ChatContext& chat, std::string_view name);
// The leave command for an ordinary channel: sends Leave, then leaves the
// channel locally.
int leaveChannel(ChatContext& chat, std::string_view name);
// The list command: asks every program on the network to announce itself.
int sendList(ChatContext& chat);
// Asks the members of a joined channel to announce themselves.
int sendHere(ChatContext& chat, std::string_view name);

int sendReplyList(ChatContext& chat, const Recipient& recipient);
int sendLeave(ChatContext& chat, const Channel& channel);
int sendReplyHere(ChatContext& chat, std::string_view channelName, const Recipient& recipient);

// At network stop, before the sockets close: Leave (or SecureLeave) of every
// joined channel, #Main last of all, then the registry emptied but for the
// local user.
void leaveAllChannels(ChatContext& chat);

// Installs the handlers of List, ReplyList, Join, Leave, Here and ReplyHere.
void installPresenceHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
