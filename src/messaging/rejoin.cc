#include "messaging/rejoin.h"

#include <mutex>

#include "base/utf8.h"
#include "console/output.h"
#include "messaging/chat_context.h"
#include "messaging/presence.h"
#include "messaging/secure_channels.h"
#include "roster/registry.h"

namespace corvatel {

JoinedChannels rememberJoinedChannels(ChatContext& chat) {
  Registry& roster = chat.registry;
  std::lock_guard lock(roster.lock());
  JoinedChannels joined;
  const Channel* current = roster.currentChannel();
  std::vector<JoinedChannels::Entry> currentLast;
  for (const auto& channel : roster.channels()) {
    if (!channel->joined || channel->name.empty()) continue;
    // Without its key a secure channel cannot be joined again: the password
    // is not kept.
    if (channel->secure && !channel->key) continue;
    JoinedChannels::Entry entry{channel->name, channel->secure, channel->passwordDigest, channel->key};
    if (!channel->secure && equalNoCase(channel->name, kMainChannelName)) {
      // Joining #Main is joining the network: before any other.
      joined.channels.insert(joined.channels.begin(), std::move(entry));
    } else if (channel.get() == current) {
      // Each channel becomes current when its own join comes back.
      currentLast.push_back(std::move(entry));
    } else {
      joined.channels.push_back(std::move(entry));
    }
  }
  for (JoinedChannels::Entry& entry : currentLast) joined.channels.push_back(std::move(entry));
  return joined;
}

void rejoinChannels(ChatContext& chat, const JoinedChannels& joined) {
  std::lock_guard lock(chat.registry.lock());
  std::string names;
  for (const JoinedChannels::Entry& entry : joined.channels) {
    if (entry.secure) {
      if (!enterSecureChannel(chat, entry.name, entry.digest, entry.key)) continue;
    } else {
      enterChannel(chat, entry.name);
    }
    names += (names.empty() ? "" : ", ") + entry.name;
  }
  if (!names.empty()) printLine("Rejoined %ls", names);
}

}  // namespace corvatel
