// Channels come back after the network is rebuilt. When the machine's
// addresses change the network is stopped, which leaves every channel and
// forgets everybody, and started anew. The user did nothing to leave, so the
// channels joined before are joined again: #Main first, then the other
// ordinary ones and every secure one whose key is still held, the current
// channel last so that it is current again; one line names them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "secure/crypto.h"

namespace corvatel {

struct ChatContext;

// The channels joined when the network was stopped, in the order they are to
// be joined again.
struct JoinedChannels {
  struct Entry {
    std::string name;
    bool secure = false;
    PasswordDigest digest;            // secure channels: the password's digest and the key
    std::shared_ptr<ChannelKey> key;  // derived from it, kept until joined again
  };
  std::vector<Entry> channels;
};

// What is joined now. Takes the registry's lock.
JoinedChannels rememberJoinedChannels(ChatContext& chat);
// Joins every remembered channel again as the join and sjoin commands do, and
// prints "Rejoined #Main, #dev, @room"; nothing when none was joined. Takes
// the registry's lock.
void rejoinChannels(ChatContext& chat, const JoinedChannels& joined);

}  // namespace corvatel
