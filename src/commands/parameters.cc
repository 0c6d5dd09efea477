/*
 * Implements the parameter rules the commands share: splitting off a part enclosed by its first
 * character, putting the kind's prefix in front of channel names, and the white space that
 * separates command words.
 */
#include "commands/parameters.h"

#include <algorithm>

#include "roster/channel.h"

namespace corvatel {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead`, at least 1.
std::size_t sequenceLength(unsigned char lead) {
  // Only the lead byte is classified: 0xE2 gives 3, and a continuation byte (0x80 to 0xBF) or
  // ASCII gives 1.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool isCommandSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::optional<EnclosedParameter> splitEnclosedParameter(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The enclosing symbol is a whole character, which may take several bytes.
  const std::size_t symbolLength = std::min(sequenceLength(static_cast<unsigned char>(text.front())), text.size());
  const std::string_view symbol = text.substr(0, symbolLength);
  // The search starts after the opening symbol: in "'Bob' hi", close is 4, first is "Bob" and rest
  // is "hi".
  const std::size_t close = text.find(symbol, symbolLength);
  // A close right after the opening symbol means an empty first part, which counts as failure.
  if (close == std::string_view::npos || close == symbolLength) return std::nullopt;
  EnclosedParameter result;
  result.first = text.substr(symbolLength, close - symbolLength);
  std::size_t rest = close + symbolLength;
  while (rest < text.size() && isCommandSpace(text[rest])) ++rest;
  result.rest = text.substr(rest);
  return result;
}

std::string normalizeChannelName(std::string_view name, ChannelKind kind) {
  const char prefix = kind == ChannelKind::Secure ? kSecureChannelPrefix : kOrdinaryChannelPrefix;
  if (!name.empty() && name.front() == prefix) return std::string(name);
  return std::string(1, prefix).append(name);
}

}  // namespace corvatel
