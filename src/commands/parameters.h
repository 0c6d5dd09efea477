// The two text rules the commands share for their parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvatel {

// Both parts point into the text that was split.
struct EnclosedParameter {
  std::string_view first;  // the text between the enclosing symbols, blanks included
  std::string_view rest;   // what follows the closing symbol and the white space after it
};

// Splits "'name' text": the first character encloses the first part, whatever
// it is, and must occur again. Fails for an empty text, an empty first part
// (the symbol twice in a row) and a symbol that does not occur again.
std::optional<EnclosedParameter> splitEnclosedParameter(std::string_view text);

enum class ChannelKind { Ordinary, Secure };

// The name with its kind's prefix ('#' or '@') in front, unless it already
// begins with it; an empty name gives the bare prefix.
std::string normalizeChannelName(std::string_view name, ChannelKind kind);

// The white space that separates a command word from its parameter and that
// is dropped at the end of a command line.
bool isCommandSpace(char c);

}  // namespace corvatel
