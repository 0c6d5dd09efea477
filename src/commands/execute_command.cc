/*
 * Carries out one recognised command. executeCommand runs the local commands (echo, cls, color,
 * gender, help, nick, wait, whoim, doctor) directly and passes every other id to
 * executeRosterCommand, with the registry's lock held for the whole command, its sending included.
 * Commands that reach the network call through the CommandOperations table, so tests can swap in
 * recorders; chatOperations builds the real table, where each entry forwards to its message
 * function with the captured chat. The helpers print their own errors and return 0; otherwise the
 * result is what the operation returned, or kStopRequested for exit and quit.
 */
#include "commands/execute_command.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "base/lenient_number.h"
#include "base/utf8.h"
#include "commands/doctor.h"
#include "commands/help_text.h"
#include "commands/parameters.h"
#include "commands/personal_info_texts.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "messaging/channel_messages.h"
#include "messaging/mass_messages.h"
#include "messaging/nick_messages.h"
#include "messaging/presence.h"
#include "messaging/secure_channels.h"
#include "messaging/user_requests.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

// The largest colour index the color command accepts as a number.
constexpr long long kMaxColorNumber = 15;

// The wait command looks at the keyboard once per second.
constexpr int kWaitStepMilliseconds = 1000;

void printNotJoinedToAny() { printLine("You are NOT joined to any channels"); }

// A parameter other than "on" or "off" (in any case), or none at all, leaves the switch as it is
// and only reports it. The switch is a reference into the context, so a change lasts beyond this
// call.
int echo(CommandContext& context, std::string_view parameter) {
  bool& enabled = context.echoEnabled;
  if (equalNoCase(parameter, "on")) enabled = true;
  if (equalNoCase(parameter, "off")) enabled = false;
  printLine(enabled ? "Echo on" : "Echo off");
  return 0;
}

int color(Registry& registry, std::string_view parameter) {
  if (parameter.empty()) {
    printLine("Color is not specified");
    return 0;
  }
  // A parameter that reads as 0 is tried as a colour name next, and failing that it counts as
  // colour 0 only when it starts with the digit '0'.
  const long long number = readLenientNumber(parameter);
  int chosen = -1;
  // A number above the limit leaves chosen at -1: "12" gives 12, but "20" is rejected.
  if (number != 0) {
    // Negative numbers keep their low byte, as a byte would: -1 is 255, of
    // which printing uses 15.
    if (number <= kMaxColorNumber) chosen = static_cast<std::uint8_t>(number);
  } else if (const auto named = colorFromName(parameter)) {
    chosen = *named;
  } else if (parameter.front() == '0') {
    chosen = 0;
  }
  // -1 stands for "nothing matched", because every accepted value is a byte, 0 to 255.
  if (chosen < 0) {
    printLine("Incorrect color was specified");
    return 0;
  }
  // Receive threads read the local user while building replies.
  std::lock_guard roster(registry.lock());
  registry.localUser().colorIndex = static_cast<std::uint8_t>(chosen);
  return 0;
}

// Takes the lock itself, because executeCommand dispatches this before it locks the registry.
int setGender(Registry& registry, char gender) {
  std::lock_guard roster(registry.lock());
  registry.localUser().gender = gender;
  return 0;
}

int wait(std::string_view parameter) {
  // An empty parameter gives 0 seconds, so the loop is skipped and both lines print at once; a
  // negative count also skips it.
  const long long seconds = parameter.empty() ? 0 : readLenientNumber(parameter);
  printInverseLine("Waiting for %d seconds...", seconds);
  // On a terminal Ctrl+C or Ctrl+Backspace ends the wait; other keys are
  // dropped but for those of the last second, which the editor then reads.
  const bool keyByKey = inputIsConsole() && outputIsConsole();
  for (long long second = 1; second <= seconds; ++second) {
    // Without a console on both ends, nothing can interrupt the wait, so each step just sleeps.
    if (!keyByKey) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMilliseconds));
    } else if (keyboard().waitForInterrupt(kWaitStepMilliseconds, second == seconds)) {
      break;
    }
  }
  // Printed also when the wait was broken off early.
  printInverseLine("The time-out interval elapsed");
  return 0;
}

// The lock is held through all the printing, so receive threads cannot change the local user
// partway through.
int whoim(Registry& registry) {
  std::lock_guard roster(registry.lock());
  const User& local = registry.localUser();
  // Only the low four bits are used for printing: a stored 255 prints in colour 15.
  const int colorIndex = local.colorIndex & 0x0F;
  printColoredLine(colorIndex, false, "%ls", local.nick);
  printColoredLine(colorIndex, false, "Gender: %ls", local.isFemale() ? "Female" : "Male");
  printColoredLine(colorIndex, false, "UUID: %ls", local.uuid.text());
  // Without personal information only nick, gender and UUID are shown.
  if (local.personalInfo) {
    const auto texts = personalInfoTexts(*local.personalInfo);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Index i pairs template i with text i; both arrays hold kPersonalInfoTextCount entries.
      printColoredLine(colorIndex, false, kPersonalInfoTemplates[i], texts[i]);
    }
  }
  return 0;
}

int allChannels(const Registry& registry) {
  const auto& channels = registry.channels();
  if (channels.empty()) printLine("There are no channels in the network");
  for (const auto& channel : channels) printLine("%ls", channel->name);
  return 0;
}

int allUsers(const Registry& registry) {
  const auto& users = registry.users();
  if (users.empty()) printLine("List of users is empty");
  for (const User* user : users) printLine("%ls", user->nick);
  return 0;
}

// Prints nothing at all when no channel is joined, unlike the two listings above.
int myChannels(const Registry& registry) {
  for (const auto& channel : registry.channels()) {
    if (channel->joined) printLine("%ls", channel->name);
  }
  return 0;
}

int channelUsers(const Registry& registry) {
  const Channel* channel = registry.currentChannel();
  if (!channel) {
    printNotJoinedToAny();
    return 0;
  }
  if (channel->members.empty()) printLine("There are no users joined to the channel");
  for (const User* member : channel->members) printLine("%ls", member->nick);
  return 0;
}

int changeChannel(Registry& registry, std::string_view parameter) {
  if (parameter.empty()) {
    printLine("Channel is not specified");
    return 0;
  }
  // A name that matches no joined channel leaves the current channel as it is;
  // say so, also when there is a current channel to stay in.
  if (!registry.findJoinedChannel(parameter)) {
    printLine("You are NOT joined to channel %ls", parameter);
    return 0;
  }
  // Runs only after the check above, so the current channel can change only to a joined one.
  registry.selectCurrentChannel(parameter);
  printLine("");  // nothing printed, but the prompt shows the channel
  return 0;
}

// here and leave: an optional channel, else the current one.
int withJoinedChannel(Registry& registry, std::string_view parameter,
                      const std::function<int(std::string_view)>& secure,
                      const std::function<int(std::string_view)>& ordinary) {
  // The failure message depends on whether a name was given: with none, no current channel exists.
  const Channel* channel = registry.resolveChannel(parameter);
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
  // Secure channels go through their own operation; the choice follows the channel's flag, not its
  // name.
  return channel->secure ? secure(name) : ordinary(name);
}

int join(const CommandOperations& ops, std::string_view parameter) {
  // With no parameter the main channel is joined; otherwise "games" becomes "#games", while
  // "#games" stays as it is.
  const std::string name = parameter.empty() ? std::string(kMainChannelName)
                                             : normalizeChannelName(parameter, ChannelKind::Ordinary);
  return ops.joinChannel(name);
}

int secureJoin(const CommandOperations& ops, std::string_view parameter) {
  // With no parameter, empty name and password are passed on and the operation handles that case.
  // Given "'secret' room", the password is "secret" and the name "@room"; with nothing after the
  // password, the name is the bare prefix.
  if (parameter.empty()) return ops.joinSecureChannel({}, {});
  const auto split = splitEnclosedParameter(parameter);
  if (!split) {
    printLine("Password is not specified");
    return 0;
  }
  return ops.joinSecureChannel(normalizeChannelName(split->rest, ChannelKind::Secure), split->first);
}

int message(const CommandOperations& ops, std::string_view parameter) {
  const auto split = splitEnclosedParameter(parameter);
  // "'Bob' hello" sends "hello" to Bob; text that cannot be split passes two empty parts.
  if (!split) return ops.sendMassTextMsg({}, {});
  return ops.sendMassTextMsg(split->first, split->rest);
}

int flood(const CommandOperations& ops, std::string_view parameter) {
  const auto split = splitEnclosedParameter(parameter);
  if (!split) return ops.ignoreUser({}, 0);
  // "'Bob' 60" ignores Bob for 60 seconds; text that cannot be split passes an empty nick and 0.
  return ops.ignoreUser(split->first, readLenientNumber(split->rest));
}

// Sends the text as an action (the true flag) to the current channel only; no channel name is
// accepted.
int action(CommandContext& context, std::string_view text) {
  const CommandOperations& ops = context.operations;
  const Channel* channel = context.registry.currentChannel();
  if (!channel) {
    printNotJoinedToAny();
    return 0;
  }
  const std::string name = channel->name;
  return channel->secure ? ops.sendSecureChannelMsg(name, text, true) : ops.sendChannelMsg(name, text, true);
}

// topic sets the topic to TEXT; add appends TEXT to the current topic. Both
// end the topic with the local nick in parentheses, which receivers read as
// its setter.
int changeTopic(CommandContext& context, std::string_view text, bool addition) {
  const CommandOperations& ops = context.operations;
  const Channel* channel = context.registry.currentChannel();
  // A current channel with an empty name counts as none.
  if (!channel || channel->name.empty()) {
    printNotJoinedToAny();
    return 0;
  }
  const std::string current = channel->topic.value_or("");
  // With no text, topic only shows the current topic, and add only complains.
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
  const std::string& nick = context.registry.localUser().nick;
  // The old topic keeps its own setter tag: "News (Ann)" plus add "more" by Ann becomes "News
  // (Ann) more (Ann)". When the channel has no topic, add acts like topic.
  const std::string topic = addition && !current.empty() ? format("%ls %ls (%ls)", current, text, nick)
                                                         : format("%ls (%ls)", text, nick);
  const std::string name = channel->name;
  return channel->secure ? ops.sendSecureNewTopic(name, topic) : ops.sendNewTopic(name, topic);
}

// The commands that work on the registry or the network; the registry's lock is held.
int executeRosterCommand(CommandContext& context, CommandId id, std::string_view parameter) {
  Registry& registry = context.registry;
  const CommandOperations& ops = context.operations;
  switch (id) {
    case CommandId::AllChannels: return allChannels(registry);
    case CommandId::AllUsers: return allUsers(registry);
    case CommandId::Beep: return ops.beepUser(parameter);
    case CommandId::Cc: return changeChannel(registry, parameter);
    case CommandId::Channels: return ops.requestChannels(parameter);
    case CommandId::Users: return channelUsers(registry);
    case CommandId::Flood: return flood(ops, parameter);
    case CommandId::Here: return withJoinedChannel(registry, parameter, ops.sendSecureHere, ops.sendHere);
    case CommandId::Info: return ops.requestInfo(parameter);
    case CommandId::Join: return join(ops, parameter);
    case CommandId::Leave:
      return withJoinedChannel(registry, parameter, ops.leaveSecureChannel, ops.leaveChannel);
    case CommandId::List: return ops.sendList();
    case CommandId::Mass: return ops.sendMassTextMsgToAll(parameter);
    case CommandId::Msg: return message(ops, parameter);
    case CommandId::Me: return action(context, parameter);
    case CommandId::My: return myChannels(registry);
    case CommandId::Ping: return ops.pingUser(parameter);
    case CommandId::Sjoin: return secureJoin(ops, parameter);
    case CommandId::Add: return changeTopic(context, parameter, true);
    case CommandId::Topic: return changeTopic(context, parameter, false);
    // Ids that are not roster commands do nothing and report success.
    default: return 0;
  }
}

}  // namespace

// Every lambda captures chat by reference, so the chat must outlive the returned table and every
// copy of it.
CommandOperations chatOperations(ChatContext& chat) {
  using Text = std::string_view;
  return {
      .joinChannel = [&chat](Text name) { return joinChannel(chat, name); },
      .leaveChannel = [&chat](Text name) { return leaveChannel(chat, name); },
      .sendList = [&chat] { return sendList(chat); },
      .sendHere = [&chat](Text name) { return sendHere(chat, name); },
      .sendNickName = [&chat](Text nick) { return sendNickName(chat, nick); },
      .requestChannels = [&chat](Text nick) { return requestChannels(chat, nick); },
      .sendChannelMsg = [&chat](Text name, Text text, bool action) { return sendChannelMsg(chat, name, text, action); },
      .sendNewTopic = [&chat](Text name, Text topic) { return sendNewTopic(chat, name, topic); },
      .sendMassTextMsg = [&chat](Text nick, Text text) { return sendMassTextMsg(chat, nick, text); },
      .sendMassTextMsgToAll = [&chat](Text text) { return sendMassTextMsgToAll(chat, text); },
      .beepUser = [&chat](Text nick) { return beepUser(chat, nick); },
      .pingUser = [&chat](Text nick) { return pingUser(chat, nick); },
      .requestInfo = [&chat](Text nick) { return requestInfo(chat, nick); },
      .ignoreUser = [&chat](Text nick, long long seconds) { return ignoreUser(chat, nick, seconds); },
      .joinSecureChannel = [&chat](Text name, Text password) { return joinSecureChannel(chat, name, password); },
      .leaveSecureChannel = [&chat](Text name) { return leaveSecureChannel(chat, name); },
      .sendSecureHere = [&chat](Text name) { return sendSecureHere(chat, name); },
      .sendSecureChannelMsg =
          [&chat](Text name, Text text, bool action) { return sendSecureChannelMsg(chat, name, text, action); },
      .sendSecureNewTopic = [&chat](Text name, Text topic) { return sendSecureNewTopic(chat, name, topic); },
  };
}

int executeCommand(CommandContext& context, CommandId id, std::string_view parameter) {
  Registry& registry = context.registry;
  switch (id) {
    case CommandId::Echo: return echo(context, parameter);
    case CommandId::Cls: clearScreen(); return 0;
    case CommandId::Color: return color(registry, parameter);
    case CommandId::Exit:
    // Exit and quit only return the stop value; stopping is left to the caller.
    case CommandId::Quit: return kStopRequested;
    case CommandId::Female: return setGender(registry, kGenderFemale);
    case CommandId::Male: return setGender(registry, kGenderMale);
    case CommandId::Help: printLine("%ls", kHelpText); return 0;
    case CommandId::Nick: return context.operations.sendNickName(parameter);
    case CommandId::Wait: return wait(parameter);
    case CommandId::Whoim: return whoim(registry);
    case CommandId::Doctor: return runDoctor(context, parameter);
    // Every other id falls through to the locked dispatch below.
    default: break;
  }
  // Received datagrams must not change the registry while one of these runs,
  // its sending included.
  std::lock_guard roster(registry.lock());
  return executeRosterCommand(context, id, parameter);
}

}  // namespace corvatel
