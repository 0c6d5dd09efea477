// Carrying out one recognised command.
#pragma once

#include <string_view>

#include "commands/command_table.h"

namespace corvatel {

// What exit and quit return: the program stops.
inline constexpr int kStopRequested = -2;

// Runs the command with the text that followed its word (empty when nothing
// did; ignored by commands without parameter). Returns 0 to go on, -2 for exit
// and quit, or the non-zero value of a send that failed inside.
int executeCommand(CommandId id, std::string_view parameter);

// The operations of other subsystems that commands and chat lines hand over
// to, with the parameters as the commands prepared them. They start as the
// real operations; tests put recorders in their place.
struct CommandOperations {
  using Text = std::string_view;
  int (*joinChannel)(Text name);
  int (*leaveChannel)(Text name);
  int (*sendList)();
  int (*sendHere)(Text name);
  int (*sendNickName)(Text newNick);
  int (*requestChannels)(Text nick);
  int (*sendChannelMsg)(Text channelName, Text text, bool action);
  int (*sendNewTopic)(Text channelName, Text topic);
  int (*sendMassTextMsg)(Text nick, Text text);
  int (*sendMassTextMsgToAll)(Text text);
  int (*beepUser)(Text nick);
  int (*pingUser)(Text nick);
  int (*requestInfo)(Text nick);
  int (*ignoreUser)(Text nick, long long seconds);
  int (*joinSecureChannel)(Text name, Text password);
  int (*leaveSecureChannel)(Text name);
  int (*sendSecureHere)(Text name);
  int (*sendSecureChannelMsg)(Text channelName, Text text, bool action);
  int (*sendSecureNewTopic)(Text channelName, Text topic);
};

CommandOperations& commandOperations();
// The real operations.
CommandOperations realCommandOperations();

}  // namespace corvatel
