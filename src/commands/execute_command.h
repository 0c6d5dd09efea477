// Carrying out one recognised command.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "commands/command_table.h"
#include "net/network_report.h"

namespace corvatel {

struct ChatContext;
class Registry;

// What exit and quit return: the program stops.
inline constexpr int kStopRequested = -2;

// The operations of the message families that commands and chat lines hand
// over to, with the parameters as the commands prepared them: the real ones
// bound to a chat (chatOperations), or recorders in tests.
struct CommandOperations {
  using Text = std::string_view;
  std::function<int(Text)> joinChannel;
  std::function<int(Text)> leaveChannel;
  std::function<int()> sendList;
  std::function<int(Text)> sendHere;
  std::function<int(Text)> sendNickName;
  std::function<int(Text)> requestChannels;
  std::function<int(Text, Text, bool)> sendChannelMsg;
  std::function<int(Text, Text)> sendNewTopic;
  std::function<int(Text, Text)> sendMassTextMsg;
  std::function<int(Text)> sendMassTextMsgToAll;
  std::function<int(Text)> beepUser;
  std::function<int(Text)> pingUser;
  std::function<int(Text)> requestInfo;
  std::function<int(Text, long long)> ignoreUser;
  std::function<int(Text, Text)> joinSecureChannel;
  std::function<int(Text)> leaveSecureChannel;
  std::function<int(Text)> sendSecureHere;
  std::function<int(Text, Text, bool)> sendSecureChannelMsg;
  std::function<int(Text, Text)> sendSecureNewTopic;
};

// The real operations, sending through `chat`.
CommandOperations chatOperations(ChatContext& chat);

// What a command works on.
struct CommandContext {
  Registry& registry;             // its lock is held while commands 12-31 run
  CommandOperations operations;
  bool& echoEnabled;              // the echo command's switch, also set by the configuration
  // A snapshot of the running network for the self-test; none (or not set)
  // while no network runs. Called without the registry's lock.
  std::function<std::optional<NetworkReport>()> describeNetwork;
};

// Runs the command with the text that followed its word (empty when nothing
// did; ignored by commands without parameter). Returns 0 to go on, -2 for exit
// and quit, or the non-zero value of a send that failed inside.
int executeCommand(CommandContext& context, CommandId id, std::string_view parameter);

}  // namespace corvatel
