#include "commands/execute_command.h"


#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "app/application.h"
#include "base/lenient_number.h"
#include "base/locks.h"
#include "base/utf8.h"
#include "commands/help_text.h"
#include "commands/parameters.h"
#include "commands/personal_info_texts.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "messaging/channel_messages.h"
#include "messaging/mass_messages.h"
#include "messaging/user_requests.h"
#include "roster/nick_messages.h"
#include "roster/presence.h"
#include "roster/registry.h"
#include "secure/secure_channels.h"

namespace corvatel {
namespace {

// The largest colour index the color command accepts as a number.
constexpr long long kMaxColorNumber = 15;

// The wait command looks at the keyboard once per second.
constexpr int kWaitStepMilliseconds = 1000;

const CommandOperations& ops() { return commandOperations(); }

void printNotJoinedToAny() { printLine("You are NOT joined to any channels"); }

int echo(std::string_view parameter) {
  bool& enabled = application().echoEnabled;
  if (equalNoCase(parameter, "on")) enabled = true;
  if (equalNoCase(parameter, "off")) enabled = false;
  printLine(enabled ? "Echo on" : "Echo off");
  return 0;
}

int color(std::string_view parameter) {
  if (parameter.empty()) {
    printLine("Color is not specified");
    return 0;
  }
  const long long number = readLenientNumber(parameter);
  int chosen = -1;
  if (number != 0) {
    // Negative numbers keep their low byte, as a byte would: -1 is 255, of
    // which printing uses 15.
    if (number <= kMaxColorNumber) chosen = static_cast<std::uint8_t>(number);
  } else if (const auto named = colorFromName(parameter)) {
    chosen = *named;
  } else if (parameter.front() == '0') {
    chosen = 0;
  }
  if (chosen < 0) {
    printLine("Incorrect color was specified");
    return 0;
  }
  // Receive threads read the local user while building replies.
  std::lock_guard roster(rosterLock());
  registry().localUser().colorIndex = static_cast<std::uint8_t>(chosen);
  return 0;
}

int setGender(char gender) {
  std::lock_guard roster(rosterLock());
  registry().localUser().gender = gender;
  return 0;
}

int wait(std::string_view parameter) {
  const long long seconds = parameter.empty() ? 0 : readLenientNumber(parameter);
  printInverseLine("Waiting for %d seconds...", seconds);
  // On a terminal Ctrl+C or Ctrl+Backspace ends the wait; other keys are
  // dropped but for those of the last second, which the editor then reads.
  const bool keyByKey = inputIsConsole() && outputIsConsole();
  for (long long second = 1; second <= seconds; ++second) {
    if (!keyByKey) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMilliseconds));
    } else if (keyboard().waitForInterrupt(kWaitStepMilliseconds, second == seconds)) {
      break;
    }
  }
  printInverseLine("The time-out interval elapsed");
  return 0;
}

int whoim() {
  std::lock_guard roster(rosterLock());
  const User& local = registry().localUser();
  const int colorIndex = local.colorIndex & 0x0F;
  printColoredLine(colorIndex, false, "%ls", local.nick);
  printColoredLine(colorIndex, false, "Gender: %ls", local.isFemale() ? "Female" : "Male");
  printColoredLine(colorIndex, false, "UUID: %ls", local.uuid.text());
  if (local.personalInfo) {
    const auto texts = personalInfoTexts(*local.personalInfo);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      printColoredLine(colorIndex, false, kPersonalInfoTemplates[i], texts[i]);
    }
  }
  return 0;
}

int allChannels() {
  const auto& channels = registry().channels();
  if (channels.empty()) printLine("There are no channels in the network");
  for (const auto& channel : channels) printLine("%ls", channel->name);
  return 0;
}

int allUsers() {
  const auto& users = registry().users();
  if (users.empty()) printLine("List of users is empty");
  for (const User* user : users) printLine("%ls", user->nick);
  return 0;
}

int myChannels() {
  for (const auto& channel : registry().channels()) {
    if (channel->joined) printLine("%ls", channel->name);
  }
  return 0;
}

int channelUsers() {
  const Channel* channel = registry().currentChannel();
  if (!channel) {
    printNotJoinedToAny();
    return 0;
  }
  if (channel->members.empty()) printLine("There are no users joined to the channel");
  for (const User* member : channel->members) printLine("%ls", member->nick);
  return 0;
}

int changeChannel(std::string_view parameter) {
  if (parameter.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  // A name that matches no joined channel leaves the current channel as it is;
  // say so, also when there is a current channel to stay in.
  if (!registry().findJoinedChannel(parameter)) {
    printLine("You are NOT joined to channel %ls", parameter);
    return 0;
  }
  registry().selectCurrentChannel(parameter);
  printLine("");  // nothing printed, but the prompt shows the channel
  return 0;
}

// here and leave: an optional channel, else the current one.
int withJoinedChannel(std::string_view parameter, int (*secure)(std::string_view), int (*ordinary)(std::string_view)) {
  const Channel* channel = registry().resolveChannel(parameter);
  if (!channel) {
    if (parameter.empty()) {
      printNotJoinedToAny();
    } else {
      printLine("You are NOT joined to channel %ls", parameter);
    }
    return 0;
  }
  // A copy: leaving may free the channel while its name is still in use.
  const std::string name = channel->name;
  return channel->secure ? secure(name) : ordinary(name);
}

int join(std::string_view parameter) {
  const std::string name = parameter.empty() ? std::string(kMainChannelName)
                                             : normalizeChannelName(parameter, ChannelKind::Ordinary);
  return ops().joinChannel(name);
}

int secureJoin(std::string_view parameter) {
  if (parameter.empty()) return ops().joinSecureChannel({}, {});
  const auto split = splitEnclosedParameter(parameter);
  if (!split) {
    printLine("Password is not specified");
    return 0;
  }
  return ops().joinSecureChannel(normalizeChannelName(split->rest, ChannelKind::Secure), split->first);
}

int message(std::string_view parameter) {
  const auto split = splitEnclosedParameter(parameter);
  if (!split) return ops().sendMassTextMsg({}, {});
  return ops().sendMassTextMsg(split->first, split->rest);
}

int flood(std::string_view parameter) {
  const auto split = splitEnclosedParameter(parameter);
  if (!split) return ops().ignoreUser({}, 0);
  return ops().ignoreUser(split->first, readLenientNumber(split->rest));
}

int action(std::string_view text) {
  const Channel* channel = registry().currentChannel();
  if (!channel) {
    printNotJoinedToAny();
    return 0;
  }
  const std::string name = channel->name;
  return channel->secure ? ops().sendSecureChannelMsg(name, text, true) : ops().sendChannelMsg(name, text, true);
}

// topic sets the topic to TEXT; add appends TEXT to the current topic. Both
// end the topic with the local nick in parentheses, which receivers read as
// its setter.
int changeTopic(std::string_view text, bool addition) {
  const Channel* channel = registry().currentChannel();
  if (!channel || channel->name.empty()) {
    printNotJoinedToAny();
    return 0;
  }
  const std::string current = channel->topic.value_or("");
  if (text.empty()) {
    if (addition) {
      printLine("Additional topic is not specified");
    } else if (!current.empty()) {
      printLine("%ls", current);
    } else {
      printLine("Topic is not specified");
    }
    return 0;
  }
  const std::string& nick = registry().localUser().nick;
  const std::string topic = addition && !current.empty() ? format("%ls %ls (%ls)", current, text, nick)
                                                         : format("%ls (%ls)", text, nick);
  const std::string name = channel->name;
  return channel->secure ? ops().sendSecureNewTopic(name, topic) : ops().sendNewTopic(name, topic);
}

// The commands that work on the registry or the network; rosterLock is held.
int executeRosterCommand(CommandId id, std::string_view parameter) {
  switch (id) {
    case CommandId::AllChannels: return allChannels();
    case CommandId::AllUsers: return allUsers();
    case CommandId::Beep: return ops().beepUser(parameter);
    case CommandId::Cc: return changeChannel(parameter);
    case CommandId::Channels: return ops().requestChannels(parameter);
    case CommandId::Users: return channelUsers();
    case CommandId::Flood: return flood(parameter);
    case CommandId::Here: return withJoinedChannel(parameter, ops().sendSecureHere, ops().sendHere);
    case CommandId::Info: return ops().requestInfo(parameter);
    case CommandId::Join: return join(parameter);
    case CommandId::Leave: return withJoinedChannel(parameter, ops().leaveSecureChannel, ops().leaveChannel);
    case CommandId::List: return ops().sendList();
    case CommandId::Mass: return ops().sendMassTextMsgToAll(parameter);
    case CommandId::Msg: return message(parameter);
    case CommandId::Me: return action(parameter);
    case CommandId::My: return myChannels();
    case CommandId::Ping: return ops().pingUser(parameter);
    case CommandId::Sjoin: return secureJoin(parameter);
    case CommandId::Add: return changeTopic(parameter, true);
    case CommandId::Topic: return changeTopic(parameter, false);
    default: return 0;
  }
}

}  // namespace

CommandOperations realCommandOperations() {
  return {
      .joinChannel = joinChannel,
      .leaveChannel = leaveChannel,
      .sendList = sendList,
      .sendHere = sendHere,
      .sendNickName = sendNickName,
      .requestChannels = requestChannels,
      .sendChannelMsg = sendChannelMsg,
      .sendNewTopic = sendNewTopic,
      .sendMassTextMsg = sendMassTextMsg,
      .sendMassTextMsgToAll = sendMassTextMsgToAll,
      .beepUser = beepUser,
      .pingUser = pingUser,
      .requestInfo = requestInfo,
      .ignoreUser = ignoreUser,
      .joinSecureChannel = joinSecureChannel,
      .leaveSecureChannel = leaveSecureChannel,
      .sendSecureHere = sendSecureHere,
      .sendSecureChannelMsg = sendSecureChannelMsg,
      .sendSecureNewTopic = sendSecureNewTopic,
  };
}

CommandOperations& commandOperations() {
  static CommandOperations operations = realCommandOperations();
  return operations;
}

int executeCommand(CommandId id, std::string_view parameter) {
  switch (id) {
    case CommandId::Echo: return echo(parameter);
    case CommandId::Cls: clearScreen(); return 0;
    case CommandId::Color: return color(parameter);
    case CommandId::Exit:
    case CommandId::Quit: return kStopRequested;
    case CommandId::Female: return setGender(kGenderFemale);
    case CommandId::Male: return setGender(kGenderMale);
    case CommandId::Help: printLine("%ls", kHelpText); return 0;
    case CommandId::Nick: return ops().sendNickName(parameter);
    case CommandId::Wait: return wait(parameter);
    case CommandId::Whoim: return whoim();
    default: break;
  }
  // Received datagrams must not change the registry while one of these runs,
  // its sending included.
  std::lock_guard roster(rosterLock());
  return executeRosterCommand(id, parameter);
}

}  // namespace corvatel
