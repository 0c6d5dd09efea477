#include "roster/registry.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "base/utf8.h"
#include "console/console.h"

namespace corvatel {
namespace {

bool hasPrefix(std::string_view name) {
  return !name.empty() && (name.front() == kOrdinaryChannelPrefix || name.front() == kSecureChannelPrefix);
}

std::string withPrefix(char prefix, std::string_view name) { return std::string(1, prefix).append(name); }

}  // namespace

std::int64_t Registry::systemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

Registry::Registry(Clock clock) : clock_(std::move(clock)) {}

User* Registry::findUser(std::string_view storedNick) const {
  if (storedNick.empty()) return nullptr;
  for (User* user : users_) {
    if (equalNoCase(user->nick, storedNick)) return user;
  }
  return nullptr;
}

void Registry::addLocalUser() {
  if (std::find(users_.begin(), users_.end(), &localUser_) != users_.end()) return;
  const auto place = std::find_if(users_.begin(), users_.end(),
                                  [&](const User* user) { return compareNoCase(user->nick, localUser_.nick) > 0; });
  users_.insert(place, &localUser_);
}

User* Registry::addUser(std::unique_ptr<User> user) {
  if (!user || user->nick.empty() || findUser(user->nick)) return nullptr;
  // Users are ordered as they compare when added; a later rename leaves them
  // in place, so the list is only mostly sorted and is scanned, not searched.
  const auto place = std::find_if(users_.begin(), users_.end(),
                                  [&](const User* present) { return compareNoCase(present->nick, user->nick) > 0; });
  User* added = user.get();
  // A user is added because a datagram of its own just arrived: it has been
  // heard from now, not silent since ever, so the drop pass leaves it alone.
  added->lastHeard = clock_();
  users_.insert(place, added);
  remoteUsers_.push_back(std::move(user));
  return added;
}

UserLookup Registry::lookupUser(std::string_view nick) {
  User* user = findUser(storedNick(nick));
  if (!user) return {};
  const std::int64_t now = clock_();
  if (!isLocal(*user) && user->ignoreSeconds > 0) {
    const double elapsed = static_cast<double>(now - user->lastHeard);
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
    if (std::find(channel->members.begin(), channel->members.end(), &user) != channel->members.end()) {
      inChannels.push_back(channel.get());
    }
  }
  for (Channel* channel : inChannels) {
    std::erase(channel->members, &user);
    if (channel->members.empty()) freeChannel(*channel);
  }
  std::erase(users_, &user);
  std::erase_if(remoteUsers_, [&](const std::unique_ptr<User>& owned) { return owned.get() == &user; });
}

void Registry::removeUserByNick(std::string_view nick) {
  if (User* user = findUser(storedNick(nick))) removeUser(*user);
}

void Registry::clearAllButLocalUser() {
  setCurrentChannel(nullptr);
  channels_.clear();
  std::erase_if(users_, [&](const User* user) { return !isLocal(*user); });
  remoteUsers_.clear();
}

Channel* Registry::findChannelNamed(std::string_view name) const {
  for (const auto& channel : channels_) {
    if (equalNoCase(channel->name, name)) return channel.get();
  }
  return nullptr;
}

Channel* Registry::findChannel(std::string_view name, bool joinedOnly) {
  if (name.empty()) return nullptr;
  auto usable = [joinedOnly](Channel* channel) {
    return channel && (!joinedOnly || channel->joined) ? channel : nullptr;
  };
  if (hasPrefix(name)) return usable(findChannelNamed(name));
  if (Channel* ordinary = usable(findChannelNamed(withPrefix(kOrdinaryChannelPrefix, name)))) return ordinary;
  return usable(findChannelNamed(withPrefix(kSecureChannelPrefix, name)));
}

Channel* Registry::insertChannel(std::string name, bool secure) {
  auto channel = std::make_unique<Channel>();
  channel->name = std::move(name);
  channel->secure = secure;
  const auto place = std::upper_bound(channels_.begin(), channels_.end(), channel->name,
                                      [](const std::string& key, const std::unique_ptr<Channel>& present) {
                                        return compareNoCase(key, present->name) < 0;
                                      });
  return channels_.insert(place, std::move(channel))->get();
}

Channel* Registry::addToChannel(std::string_view name, User& user, bool secure) {
  if (name.empty()) return nullptr;
  Channel* channel = findChannel(name, false);
  if (!channel) {
    const char prefix = secure ? kSecureChannelPrefix : kOrdinaryChannelPrefix;
    std::string stored = name.front() == prefix ? std::string(name) : withPrefix(prefix, name);
    // An ordinary "@x" is stored as "#@x", which findChannel("@x") does not
    // see; use that channel when it exists rather than making a second one.
    channel = findChannelNamed(stored);
    if (!channel) channel = insertChannel(std::move(stored), secure);
  }
  addMember(*channel, user);
  return channel;
}

void Registry::addMember(Channel& channel, User& user) {
  if (!isMember(channel, user)) channel.members.push_back(&user);
  if (isLocal(user)) {
    channel.joined = true;
    setCurrentChannel(&channel);
  }
}

void Registry::removeMember(Channel& channel, User& user) {
  const auto member = std::find_if(channel.members.begin(), channel.members.end(),
                                   [&](const User* present) { return equalNoCase(present->nick, user.nick); });
  if (member != channel.members.end()) {
    const bool local = isLocal(**member);
    channel.members.erase(member);
    if (local) {
      channel.topic.reset();
      channel.joined = false;
      // Whichever channel was current, the local user lands in #Main when it
      // is still there, else in no channel.
      Channel* main = findChannelNamed(kMainChannelName);
      setCurrentChannel(main && main->joined ? main : nullptr);
    }
  }
  if (channel.members.empty()) freeChannel(channel);
}

void Registry::freeChannel(Channel& channel) {
  if (current_ == &channel) setCurrentChannel(nullptr);
  std::erase_if(channels_, [&](const std::unique_ptr<Channel>& owned) { return owned.get() == &channel; });
}

bool Registry::isMember(const Channel& channel, const User& user) const {
  return std::any_of(channel.members.begin(), channel.members.end(),
                     [&](const User* present) { return equalNoCase(present->nick, user.nick); });
}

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
  if (Channel* channel = findJoinedChannel(name)) {
    setCurrentChannel(channel);
    return channel;
  }
  return current_;
}

Channel* Registry::resolveChannel(std::string_view name) { return name.empty() ? current_ : findJoinedChannel(name); }

std::string Registry::joinedChannelList() const {
  std::string list;
  for (const auto& channel : channels_) {
    if (!channel->joined || channel->secure || channel->name.empty()) continue;
    if (channel->name.front() != kOrdinaryChannelPrefix) list += kOrdinaryChannelPrefix;
    list += channel->name;
  }
  list += kOrdinaryChannelPrefix;
  return list;
}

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
