// One channel of the chat network: its name with prefix, its topic, its
// members, and whether the local user is in it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "roster/user.h"
#include "secure/crypto.h"

namespace corvatel {

inline constexpr char kOrdinaryChannelPrefix = '#';
inline constexpr char kSecureChannelPrefix = '@';
inline constexpr std::string_view kMainChannelName = "#Main";

struct Channel {
  std::string name;                  // with its prefix: '#' ordinary, '@' secure
  std::optional<std::string> topic;  // none until known
  bool joined = false;               // true exactly while the local user is a member
  bool secure = false;               // a password-protected channel
  std::vector<User*> members;        // in order of arrival, no two with equal nicks; not owned
  PasswordDigest passwordDigest;     // secure channels only; wiped with the channel
  std::shared_ptr<ChannelKey> key;   // secure channels only; wiped with the channel
};

}  // namespace corvatel
