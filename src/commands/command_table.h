// The command words typed after "/" and what each takes after it.
#pragma once

#include <string_view>
#include <vector>

namespace corvatel {

// The command numbers. 1-11 act on the program itself and run without
// rosterLock; 12-31 work on the registry or the network and run holding it.
enum class CommandId {
  Echo = 1, Cls = 2, Color = 3, Exit = 4, Female = 5, Help = 6, Male = 7, Nick = 8, Quit = 9, Wait = 10,
  Whoim = 11, AllChannels = 12, AllUsers = 13, Beep = 14, Cc = 15, Channels = 16, Users = 17, Flood = 18,
  Here = 19, Info = 20, Join = 21, Leave = 22, List = 23, Mass = 24, Msg = 25, Me = 26, My = 27, Ping = 28,
  Sjoin = 29, Add = 30, Topic = 31,
  // Beyond the numbered table of the original commands: the network
  // self-test, which takes the registry's lock only for the part it needs.
  Doctor = 32,
};

inline constexpr CommandId kFirstRosterCommand = CommandId::AllChannels;

// What follows the word: ignored, passed on whole, or passed on whole and
// split by the command into an enclosed first part and the rest.
enum class ParameterKind { None, One, Two };

struct CommandEntry {
  std::string_view word;
  CommandId id;
  ParameterKind parameter;
};

// The entry whose word equals `word` exactly (case-sensitive, no
// abbreviations); none otherwise.
const CommandEntry* findCommand(std::string_view word);

// Every command word, in the table's order.
std::vector<std::string_view> commandWords();

}  // namespace corvatel
