// One channel of the chat network: its name with prefix, its topic, its
// members, and whether the local user is in it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "roster/user.h"
#include "secure/crypto.h"

namespace corvatel {

inline constexpr char kOrdinaryChannelPrefix = '#';
inline constexpr char kSecureChannelPrefix = '@';
inline constexpr std::string_view kMainChannelName = "#Main";

// The members of a channel in order of arrival, with a set beside the list so
// that asking whether a user is in #Main does not walk every member. Members
// are users of the registry, which holds no two users with equal nicks, so a
// user is a member exactly when its own object is in the list. Changed only
// through the registry's member operations.
class MemberList {
 public:
  const std::vector<User*>& list() const { return order_; }
  auto begin() const { return order_.begin(); }
  auto end() const { return order_.end(); }
  bool empty() const { return order_.empty(); }
  std::size_t size() const { return order_.size(); }
  bool contains(const User& user) const { return present_.contains(&user); }

  // False, changing nothing, when the user is a member already.
  bool add(User& user) {
    if (!present_.insert(&user).second) return false;
    order_.push_back(&user);
    return true;
  }
  // False when the user was not a member.
  bool remove(const User& user) {
    if (present_.erase(&user) == 0) return false;
    std::erase(order_, &user);
    return true;
  }

 private:
  std::vector<User*> order_;
  std::unordered_set<const User*> present_;
};

struct Channel {
  std::string name;                  // with its prefix: '#' ordinary, '@' secure
  std::optional<std::string> topic;  // none until known
  bool joined = false;               // true exactly while the local user is a member
  bool secure = false;               // a password-protected channel
  MemberList members;                // in order of arrival, no two with equal nicks; not owned
  PasswordDigest passwordDigest;     // secure channels only; wiped with the channel
  std::shared_ptr<ChannelKey> key;   // secure channels only; wiped with the channel
};

}  // namespace corvatel
