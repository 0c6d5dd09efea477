/*
 * Maps each command word to its number and parameter kind through one fixed table. findCommand
 * searches the table word by word, and commandWords lists it in table order for completion. Two
 * words, allchannels and allchs, lead to the same command.
 */
#include "commands/command_table.h"

#include <array>

namespace corvatel {
namespace {

// Order does not affect lookup, which matches whole words, but completion offers the words in this
// order. flood, msg and sjoin take a two-part parameter.
constexpr std::array<CommandEntry, 33> kCommands = {{
    {"add", CommandId::Add, ParameterKind::One},
    {"allchannels", CommandId::AllChannels, ParameterKind::None},
    {"allchs", CommandId::AllChannels, ParameterKind::None},
    {"allusers", CommandId::AllUsers, ParameterKind::None},
    {"beep", CommandId::Beep, ParameterKind::One},
    {"cc", CommandId::Cc, ParameterKind::One},
    {"channels", CommandId::Channels, ParameterKind::One},
    {"cls", CommandId::Cls, ParameterKind::None},
    {"color", CommandId::Color, ParameterKind::One},
    {"doctor", CommandId::Doctor, ParameterKind::One},
    {"echo", CommandId::Echo, ParameterKind::One},
    {"exit", CommandId::Exit, ParameterKind::None},
    {"female", CommandId::Female, ParameterKind::None},
    {"flood", CommandId::Flood, ParameterKind::Two},
    {"help", CommandId::Help, ParameterKind::None},
    {"here", CommandId::Here, ParameterKind::One},
    {"info", CommandId::Info, ParameterKind::One},
    {"join", CommandId::Join, ParameterKind::One},
    {"leave", CommandId::Leave, ParameterKind::One},
    {"list", CommandId::List, ParameterKind::None},
    {"male", CommandId::Male, ParameterKind::None},
    {"mass", CommandId::Mass, ParameterKind::One},
    {"me", CommandId::Me, ParameterKind::One},
    {"msg", CommandId::Msg, ParameterKind::Two},
    {"my", CommandId::My, ParameterKind::None},
    {"nick", CommandId::Nick, ParameterKind::One},
    {"ping", CommandId::Ping, ParameterKind::One},
    {"quit", CommandId::Quit, ParameterKind::None},
    {"sjoin", CommandId::Sjoin, ParameterKind::Two},
    {"topic", CommandId::Topic, ParameterKind::One},
    {"wait", CommandId::Wait, ParameterKind::One},
    {"whoim", CommandId::Whoim, ParameterKind::None},
    {"users", CommandId::Users, ParameterKind::None},
}};

}  // namespace

std::vector<std::string_view> commandWords() {
  std::vector<std::string_view> words;
  // The views point into the table's constant storage, so they stay valid for the whole run.
  for (const CommandEntry& entry : kCommands) words.push_back(entry.word);
  return words;
}

const CommandEntry* findCommand(std::string_view word) {
  for (const CommandEntry& entry : kCommands) {
    // Linear search over the table; an empty word, or a word in another case, finds nothing.
    if (entry.word == word) return &entry;
  }
  return nullptr;
}

}  // namespace corvatel
