// Executing one typed, script or redirected line: a line beginning with "/" is
// a command, any other line is chat text for the current channel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.h"

namespace corvatel {

struct CommandContext;

// Returns 0 to go on; any other value ends the main loop or the script.
int executeLine(CommandContext& context, std::string_view line);

struct ParsedCommand {
  const CommandEntry* entry = nullptr;  // none: "Unknown command"
  std::string_view parameter;           // points into the line; empty when none
};

// Splits a line that begins with "/" into its command and parameter. None when
// nothing but white space follows the slash.
std::optional<ParsedCommand> parseCommandLine(std::string_view line);

// The line as the echo shows it: the password of an sjoin is masked.
std::string echoedLine(std::string_view line);
// True for an sjoin line, whose first parameter is a password, whole or half
// typed: such a line is not kept in the command history.
bool holdsPassword(std::string_view line);

}  // namespace corvatel
