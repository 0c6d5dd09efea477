// The program's picture of the chat network: the users it has heard of (the
// local user among them), the channels they are in, which of those the local
// user has joined, and which joined channel is current.
//
// Nicks and channel names compare without regard to case. Every operation is
// called with the registry's lock held (commands while they run, received
// datagrams while they are handled); changes of the current channel also take
// the console's lock inside it, since the prompt shows its name. Lock order:
// the registry's lock before the console's, never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "roster/channel.h"
#include "roster/user.h"

namespace corvatel {

struct UserLookup {
  bool usable = false;   // found and not under a flood ignore period
  User* user = nullptr;  // also set when found but still ignored
};

class Registry {
 public:
  // Seconds since the epoch; tests pass their own clock.
  using Clock = std::function<std::int64_t()>;
  static std::int64_t systemClock();

  // Peers cannot grow the list without bound: beyond this many remote users a
  // new nick is not kept. Far above any real LAN.
  static constexpr std::size_t kMaxRemoteUsers = 65536;

  explicit Registry(Clock clock = systemClock, std::size_t maxRemoteUsers = kMaxRemoteUsers);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Re-entrant: a handler may call operations that take it again.
  std::recursive_mutex& lock() const { return lock_; }

  User& localUser() { return localUser_; }
  const User& localUser() const { return localUser_; }
  bool isLocal(const User& user) const { return &user == &localUser_; }

  // The users in list order: by nick, ignoring case, as it was when each was
  // added (a later rename does not move a user).
  const std::vector<User*>& users() const { return users_; }
  // The channels ordered by name, ignoring case.
  const std::vector<std::unique_ptr<Channel>>& channels() const { return channels_; }
  // None, or a joined channel.
  Channel* currentChannel() const { return current_; }

  // Users.

  // Puts the local user into the list (once its nick is set).
  void addLocalUser();
  // Adds a user whose nick is set and returns it; refuses (returning none and
  // dropping `user`) when a user with an equal nick is present, or when the
  // list is full (said once per network start, and with /d1 every time).
  User* addUser(std::unique_ptr<User> user);
  // Gives a user of the list (the local one too) the nick `text` in its
  // stored form, in place: it keeps its place in the list. Refuses, changing
  // nothing, when the text is empty or another user holds an equal nick.
  bool renameUser(User& user, std::string_view text);
  // True when a user other than `user` holds a nick equal to `nick`.
  bool nickHeldByAnother(const User& user, std::string_view nick) const;
  // Finds a user by nick (in its stored form) and counts the lookup as hearing
  // from it. Not usable when unknown, or when still under its flood ignore
  // period; then the user is returned all the same and lastHeard stays.
  UserLookup lookupUser(std::string_view nick);
  // Takes a remote user out of every channel (freeing channels left empty) and
  // out of the list. The local user is never removed.
  void removeUser(User& user);
  void removeUserByNick(std::string_view nick);
  // Frees every channel and every user but the local one; no current channel.
  // A full list is told again after this.
  void clearAllButLocalUser();

  // Channels.

  // A name beginning with '#' or '@' is looked for as it is; any other name as
  // "#name" and then as "@name". With `joinedOnly` a channel not joined counts
  // as not found.
  Channel* findChannel(std::string_view name, bool joinedOnly);
  Channel* findJoinedChannel(std::string_view name) { return findChannel(name, true); }
  // Finds or creates the channel and adds the user to it. A new channel is
  // stored with its kind's prefix ("x" as "#x" or "@x"; an ordinary "@x" as
  // "#@x"). Returns none for an empty name.
  Channel* addToChannel(std::string_view name, User& user, bool secure);
  // Appends the user unless it is a member. The local user (appended or
  // not) marks the channel joined and makes it current.
  void addMember(Channel& channel, User& user);
  // Removes the user from the channel's members. When that is the local user the
  // topic is dropped, the channel is no longer joined and the current channel
  // becomes "#Main" when joined, else none. A channel left without members is
  // freed: `channel` must not be used afterwards.
  void removeMember(Channel& channel, User& user);
  bool isMember(const Channel& channel, const User& user) const;

  void setCurrentChannel(Channel* channel);
  // With a name: a joined channel of that name becomes current and is
  // returned; else the current channel stays and is returned (none when there
  // is none). Without a name: no channel is current and none is returned.
  Channel* selectCurrentChannel(std::string_view name);
  // For commands with an optional channel: a given name is looked up among
  // the joined channels; an empty one means the current channel. The channel
  // found supplies its stored name and its secure flag.
  Channel* resolveChannel(std::string_view name);
  // "#Main#dev#": every joined ordinary channel in list order, each with a
  // leading '#', and a closing '#' ("#" when none is joined).
  std::string joinedChannelList() const;

 private:
  User* findUser(std::string_view storedNick) const;
  Channel* findChannelNamed(std::string_view name) const;
  Channel* insertChannel(std::string name, bool secure);
  void freeChannel(Channel& channel);
  // Puts the user into the list before the first user whose nick compares
  // greater, and into the index.
  void insertInOrder(User& user);
  bool refuseWhenFull(const User& user);

  mutable std::recursive_mutex lock_;
  Clock clock_;
  std::size_t maxRemoteUsers_;
  bool fullTold_ = false;
  User localUser_;
  std::vector<User*> users_;                     // list order; the local user among them once added
  // True while users_ is sorted by nick: until a rename moves a user out of
  // order, a new user's place is found by binary search.
  bool usersSorted_ = true;
  std::vector<std::unique_ptr<User>> remoteUsers_;  // owns every user but the local one
  std::vector<std::unique_ptr<Channel>> channels_;
  // Lookups by nick and by channel name, keyed by the folded text, so the cost
  // of a datagram does not grow with the number of users and channels.
  std::unordered_map<std::u32string, User*> usersByNick_;
  std::unordered_map<std::u32string, Channel*> channelsByName_;
  Channel* current_ = nullptr;
};

// The colour of a user on the wire: red in the low byte, then green, then blue,
// top byte 0. Intensity gives each component 0xAA, red, green and blue bits add
// 0x55 to theirs.
std::uint32_t colorToWire(std::uint8_t colorIndex);
// The nearest console colour of a wire colour; the top byte is ignored.
std::uint8_t colorFromWire(std::uint32_t value);

}  // namespace corvatel
