/*
 * Decides what one input line is and dispatches it. Lines starting with "/" are split by
 * parseCommandLine, looked up in the command table and run through executeCommand. Other lines go
 * to the current channel under the registry's lock. echoedLine and holdsPassword reuse the same
 * parsing to mask sjoin passwords and keep those lines out of the history.
 */
#include "commands/command_line.h"

#include <mutex>

#include "base/utf8.h"
#include "commands/execute_command.h"
#include "commands/parameters.h"
#include "console/output.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

constexpr char kCommandMark = '/';

// Chat text goes to the current channel unchanged, blanks included. The
// current channel cannot change or disappear while it is sent.
int sendChatText(CommandContext& context, std::string_view text) {
  std::lock_guard roster(context.registry.lock());
  const Channel* channel = context.registry.currentChannel();
  if (!channel) {
    printLine("You are NOT joined to any channels");
    return 0;
  }
  const std::string name = channel->name;
  const CommandOperations& operations = context.operations;
  // Secure channels go through the secure send; the send's result becomes the line's result.
  return channel->secure ? operations.sendSecureChannelMsg(name, text, false)
                         : operations.sendChannelMsg(name, text, false);
}

}  // namespace

std::optional<ParsedCommand> parseCommandLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  // Drops the first character unchecked, so callers pass only lines that begin with the slash. For
  // "/msg  bob hi  " the word is "msg" and the parameter is "bob hi".
  std::string_view rest = line.substr(1);
  while (!rest.empty() && isCommandSpace(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t wordEnd = 0;
  while (wordEnd < rest.size() && !isCommandSpace(rest[wordEnd])) ++wordEnd;
  ParsedCommand parsed;
  parsed.entry = findCommand(rest.substr(0, wordEnd));
  // A command without a parameter ignores whatever follows its word.
  if (parsed.entry && parsed.entry->parameter != ParameterKind::None) {
    std::size_t start = wordEnd;
    while (start < rest.size() && isCommandSpace(rest[start])) ++start;
    parsed.parameter = rest.substr(start);
  }
  return parsed;
}

std::string echoedLine(std::string_view line) {
  std::string shown(line);
  if (line.empty() || line.front() != kCommandMark) return shown;
  const auto parsed = parseCommandLine(line);
  if (!parsed || !parsed->entry || parsed->entry->id != CommandId::Sjoin) return shown;
  const auto split = splitEnclosedParameter(parsed->parameter);
  if (!split) return shown;
  // One '*' per character: the password stays off the screen and out of any
  // file the output goes to.
  const std::size_t offset = static_cast<std::size_t>(split->first.data() - line.data());
  // The parameter points into the line and shown is a copy of it, so the same offset finds the
  // password in shown.
  shown.replace(offset, split->first.size(), std::string(decodeUtf8(split->first).size(), '*'));
  return shown;
}

bool holdsPassword(std::string_view line) {
  if (line.empty() || line.front() != kCommandMark) return false;
  const auto parsed = parseCommandLine(line);
  return parsed && parsed->entry && parsed->entry->id == CommandId::Sjoin;
}

int executeLine(CommandContext& context, std::string_view line) {
  // The echo comes first, so empty lines and unknown commands are echoed too.
  if (context.echoEnabled) printLine("%ls", echoedLine(line));
  if (line.empty()) return 0;
  if (line.front() != kCommandMark) return sendChatText(context, line);
  const auto parsed = parseCommandLine(line);
  if (!parsed) return 0;
  if (!parsed->entry) {
    printLine("Unknown command");
    return 0;
  }
  return executeCommand(context, parsed->entry->id, parsed->parameter);
}

}  // namespace corvatel
