/*
 * Keeps the program's table of users and channels. Remote users are owned by remoteUsers_, and
 * channels by channels_. users_ and channels_ give the display order, and the two hash maps index
 * them by folded text. Every insert and removal updates a vector and its map together. A channel
 * is freed as soon as its last member leaves, which can also clear the current channel. The
 * current channel changes only through setCurrentChannel, which also updates the console prompt.
 * The file ends with the conversion of user colours between console indexes and wire RGB values.
 */
#include "roster/registry.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "base/utf8.h"
#include "base/verbose.h"
#include "console/console.h"
#include "console/output.h"

namespace corvatel {
namespace {

// Empty names return false, so callers can test the front character without checking size.
bool hasPrefix(std::string_view name) {
  return !name.empty() && (name.front() == kOrdinaryChannelPrefix || name.front() == kSecureChannelPrefix);
}

// For example, '#' and "dev" give "#dev".
std::string withPrefix(char prefix, std::string_view name) { return std::string(1, prefix).append(name); }

// A strict case-insensitive ordering, as std::upper_bound needs.
bool nickBefore(const User* a, const User* b) { return compareNoCase(a->nick, b->nick) < 0; }

}  // namespace

std::int64_t Registry::systemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

Registry::Registry(Clock clock, std::size_t maxRemoteUsers)
    : clock_(std::move(clock)), maxRemoteUsers_(maxRemoteUsers) {}

// Expects a nick already in stored form, so callers pass storedNick(...) first. An empty nick
// returns none without touching the index.
User* Registry::findUser(std::string_view storedNick) const {
  if (storedNick.empty()) return nullptr;
  const auto found = usersByNick_.find(foldedText(storedNick));
  return found == usersByNick_.end() ? nullptr : found->second;
}

void Registry::insertInOrder(User& user) {
  // Users are ordered as they compare when added; a later rename leaves them
  // in place. While no rename has broken the order the place is searched for,
  // after one the list is scanned: both give the first user comparing greater.
  const auto place = usersSorted_ ? std::upper_bound(users_.begin(), users_.end(), &user, nickBefore)
                                  : std::find_if(users_.begin(), users_.end(), [&](const User* present) {
                                      return compareNoCase(present->nick, user.nick) > 0;
                                    });
  // Users that compare equal stay in arrival order, because the place is after them. With ann, Bob
  // and carl listed, "bea" goes between ann and Bob, since Bob compares greater ignoring case.
  users_.insert(place, &user);
  usersByNick_.emplace(foldedText(user.nick), &user);
}

// Searching the list keeps a second call from putting the local user, or its index entry, in
// twice. The index key comes from the nick, so this must follow the nick being set.
void Registry::addLocalUser() {
  if (std::find(users_.begin(), users_.end(), &localUser_) != users_.end()) return;
  insertInOrder(localUser_);
}

// Only remote users count towards the limit. With a limit of 2 and two remote users, a third is
// refused and the message is printed once. fullTold_ stays set until clearAllButLocalUser resets
// it.
bool Registry::refuseWhenFull(const User& user) {
  if (remoteUsers_.size() < maxRemoteUsers_) return false;
  if (!fullTold_) {
    fullTold_ = true;
    printLine("The list of users is full (%d users); new users are ignored", static_cast<int>(maxRemoteUsers_));
  }
  if (verbose().messages) printLine("The list of users is full: %ls is not kept", user.nick);
  return true;
}

User* Registry::addUser(std::unique_ptr<User> user) {
  // A known nick is refused before the limit is checked, so a duplicate never triggers the full
  // message. On any refusal the unique_ptr dies here, destroying the user.
  if (!user || user->nick.empty() || findUser(user->nick) || refuseWhenFull(*user)) return nullptr;
  User* added = user.get();
  // A user is added because a datagram of its own just arrived: it has been
  // heard from now, not silent since ever, so the drop pass leaves it alone.
  added->lastHeard = clock_();
  insertInOrder(*added);
  // The raw pointer taken above stays valid after this move, because the User lives on the heap
  // and not in the vector.
  remoteUsers_.push_back(std::move(user));
  return added;
}

// The user itself never counts as a holder, so a rename that only changes case is allowed.
bool Registry::nickHeldByAnother(const User& user, std::string_view nick) const {
  const User* holder = findUser(storedNick(nick));
  return holder && holder != &user;
}

bool Registry::renameUser(User& user, std::string_view text) {
  const std::string stored = storedNick(text);
  if (stored.empty() || nickHeldByAnother(user, stored)) return false;
  // A user outside the list, such as the local user before addLocalUser, only has its nick changed
  // and gets no index entry.
  const bool listed = std::find(users_.begin(), users_.end(), &user) != users_.end();
  // The old key must be erased before the nick changes, since the key is computed from the nick.
  if (listed) usersByNick_.erase(foldedText(user.nick));
  user.nick = stored;
  if (!listed) return true;
  usersByNick_.emplace(foldedText(user.nick), &user);
  // Once false, the flag stays false until clearAllButLocalUser. After that, insertInOrder scans
  // linearly.
  if (usersSorted_) usersSorted_ = std::is_sorted(users_.begin(), users_.end(), nickBefore);
  return true;
}

UserLookup Registry::lookupUser(std::string_view nick) {
  User* user = findUser(storedNick(nick));
  if (!user) return {};
  const std::int64_t now = clock_();
  // The local user is never under an ignore period.
  if (!isLocal(*user) && user->ignoreSeconds > 0) {
    const double elapsed = static_cast<double>(now - user->lastHeard);
    // Example: lastHeard 100, ignoreSeconds 30. At now 120, elapsed is 20, so the result is not
    // usable and lastHeard stays 100. At now 130 the period is over: it is cleared and lastHeard
    // becomes 130.
    if (elapsed < user->ignoreSeconds) return {false, user};
    user->ignoreSeconds = 0;
  }
  user->lastHeard = now;
  return {true, user};
}

void Registry::removeUser(User& user) {
  if (isLocal(user)) return;
  // Walk a copy: removing the last member frees a channel.
  std::vector<Channel*> inChannels;
  for (const auto& channel : channels_) {
    if (channel->members.contains(user)) inChannels.push_back(channel.get());
  }
  for (Channel* channel : inChannels) {
    channel->members.remove(user);
    if (channel->members.empty()) freeChannel(*channel);
  }
  // The index entry and the list entry go first, because the erase_if below destroys the User,
  // after which `user` must not be used.
  usersByNick_.erase(foldedText(user.nick));
  std::erase(users_, &user);
  std::erase_if(remoteUsers_, [&](const std::unique_ptr<User>& owned) { return owned.get() == &user; });
}

void Registry::removeUserByNick(std::string_view nick) {
  if (User* user = findUser(storedNick(nick))) removeUser(*user);
}

void Registry::clearAllButLocalUser() {
  // This runs before the channels are destroyed, so current_ and the prompt never point at a freed
  // channel.
  setCurrentChannel(nullptr);
  channels_.clear();
  channelsByName_.clear();
  std::erase_if(users_, [&](const User* user) { return !isLocal(*user); });
  // A list holding only the local user, or nobody, is sorted.
  usersSorted_ = true;
  usersByNick_.clear();
  // The local user is indexed again only when it was in the list before.
  if (!users_.empty()) usersByNick_.emplace(foldedText(localUser_.nick), &localUser_);
  remoteUsers_.clear();
  fullTold_ = false;
}

// Takes a full name with its prefix and matches it ignoring case.
Channel* Registry::findChannelNamed(std::string_view name) const {
  const auto found = channelsByName_.find(foldedText(name));
  return found == channelsByName_.end() ? nullptr : found->second;
}

Channel* Registry::findChannel(std::string_view name, bool joinedOnly) {
  if (name.empty()) return nullptr;
  auto usable = [joinedOnly](Channel* channel) {
    return channel && (!joinedOnly || channel->joined) ? channel : nullptr;
  };
  // A name like "dev" tries "#dev" and then "@dev". With joinedOnly, an unjoined "#dev" falls
  // through to a joined "@dev".
  if (hasPrefix(name)) return usable(findChannelNamed(name));
  if (Channel* ordinary = usable(findChannelNamed(withPrefix(kOrdinaryChannelPrefix, name)))) return ordinary;
  return usable(findChannelNamed(withPrefix(kSecureChannelPrefix, name)));
}

Channel* Registry::insertChannel(std::string name, bool secure) {
  auto channel = std::make_unique<Channel>();
  channel->name = std::move(name);
  channel->secure = secure;
  // Callers make sure no channel with an equal folded name exists, since the index holds one
  // channel per key.
  const auto place = std::upper_bound(channels_.begin(), channels_.end(), channel->name,
                                      [](const std::string& key, const std::unique_ptr<Channel>& present) {
                                        return compareNoCase(key, present->name) < 0;
                                      });
  Channel* inserted = channels_.insert(place, std::move(channel))->get();
  channelsByName_.emplace(foldedText(inserted->name), inserted);
  return inserted;
}

Channel* Registry::addToChannel(std::string_view name, User& user, bool secure) {
  if (name.empty()) return nullptr;
  Channel* channel = findChannel(name, false);
  if (!channel) {
    const char prefix = secure ? kSecureChannelPrefix : kOrdinaryChannelPrefix;
    // When no channel is found, the new one gets this kind's prefix. For ordinary channels, "dev"
    // becomes "#dev", "#dev" stays as it is, and "@x" becomes "#@x". A channel found by
    // findChannel keeps its own kind, whatever `secure` says.
    std::string stored = name.front() == prefix ? std::string(name) : withPrefix(prefix, name);
    // An ordinary "@x" is stored as "#@x", which findChannel("@x") does not
    // see; use that channel when it exists rather than making a second one.
    channel = findChannelNamed(stored);
    if (!channel) channel = insertChannel(std::move(stored), secure);
  }
  addMember(*channel, user);
  return channel;
}

// Adding an existing member changes nothing in the list, but for the local user the channel is
// still marked joined and made current.
void Registry::addMember(Channel& channel, User& user) {
  channel.members.add(user);
  if (isLocal(user)) {
    channel.joined = true;
    setCurrentChannel(&channel);
  }
}

void Registry::removeMember(Channel& channel, User& user) {
  // When the user was not a member, only the empty check below runs.
  if (channel.members.remove(user)) {
    if (isLocal(user)) {
      channel.topic.reset();
      channel.joined = false;
      // Whichever channel was current, the local user lands in #Main when it
      // is still there, else in no channel.
      Channel* main = findChannelNamed(kMainChannelName);
      setCurrentChannel(main && main->joined ? main : nullptr);
    }
  }
  // After this the reference may be dangling, because freeChannel destroys the Channel. The users
  // in it are not owned by it and stay.
  if (channel.members.empty()) freeChannel(channel);
}

void Registry::freeChannel(Channel& channel) {
  // Cleared first, so the prompt never names a destroyed channel.
  if (current_ == &channel) setCurrentChannel(nullptr);
  channelsByName_.erase(foldedText(channel.name));
  std::erase_if(channels_, [&](const std::unique_ptr<Channel>& owned) { return owned.get() == &channel; });
}

bool Registry::isMember(const Channel& channel, const User& user) const { return channel.members.contains(user); }

// lock_ is recursive, so callers that already hold the registry's lock can call this.
void Registry::setCurrentChannel(Channel* channel) {
  // The prompt shows the current channel's name: change both under the
  // console's lock, taken inside the registry's as everywhere.
  std::lock_guard roster(lock_);
  std::lock_guard output(console().lock());
  current_ = channel;
  console().setPromptName(channel ? std::string_view(channel->name) : std::string_view());
}

Channel* Registry::selectCurrentChannel(std::string_view name) {
  if (name.empty()) {
    setCurrentChannel(nullptr);
    return nullptr;
  }
  // An unknown or unjoined name leaves the current channel as it is, and that channel is returned.
  if (Channel* channel = findJoinedChannel(name)) {
    setCurrentChannel(channel);
    return channel;
  }
  return current_;
}

// A name that is given but unknown or unjoined returns none, never the current channel.
Channel* Registry::resolveChannel(std::string_view name) { return name.empty() ? current_ : findJoinedChannel(name); }

std::string Registry::joinedChannelList() const {
  std::string list;
  for (const auto& channel : channels_) {
    if (!channel->joined || channel->secure || channel->name.empty()) continue;
    // Secure channels are skipped above; this guard only adds a '#' to a name that lacks one. With
    // "#Main" and "#dev" joined, the result is "#Main#dev#".
    if (channel->name.front() != kOrdinaryChannelPrefix) list += kOrdinaryChannelPrefix;
    list += channel->name;
  }
  list += kOrdinaryChannelPrefix;
  return list;
}

// Example: index 12 (bits 8 and 4) gives base 0xAA, red 0xFF, green 0xAA and blue 0xAA, so
// 0xAAAAFF. Index 1 gives 0x550000.
std::uint32_t colorToWire(std::uint8_t colorIndex) {
  const std::uint32_t base = (colorIndex & 8) ? 0xAA : 0;
  const std::uint32_t red = base + ((colorIndex & 4) ? 0x55 : 0);
  const std::uint32_t green = base + ((colorIndex & 2) ? 0x55 : 0);
  const std::uint32_t blue = base + ((colorIndex & 1) ? 0x55 : 0);
  return red | (green << 8) | (blue << 16);
}

std::uint8_t colorFromWire(std::uint32_t value) {
  const std::uint32_t red = value & 0xFF;
  const std::uint32_t green = (value >> 8) & 0xFF;
  const std::uint32_t blue = (value >> 16) & 0xFF;
  // Bright colours are told apart above 170 (0xAA), dark ones above 84.
  const bool bright = red >= 170 || green >= 170 || blue >= 170;
  const std::uint32_t threshold = bright ? 170 : 84;
  std::uint8_t index = bright ? 8 : 0;
  if (red > threshold) index |= 4;
  if (green > threshold) index |= 2;
  if (blue > threshold) index |= 1;
  return index;
}

}  // namespace corvatel
