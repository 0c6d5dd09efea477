// Presence on the network as the local user's commands drive it: joining and
// leaving ordinary channels, asking who is there. Each returns 0 after sending
// or after refusing its input with a message, else the failed send's value.
#pragma once

#include <string_view>

namespace corvatel {

int joinChannel(std::string_view name);   // the channel name with its '#'
int leaveChannel(std::string_view name);
int sendList();
int sendHere(std::string_view name);

// At network stop, before the sockets close: leaves every joined channel and
// empties the registry but for the local user. Takes rosterLock itself.
void leaveAllChannels();

}  // namespace corvatel
