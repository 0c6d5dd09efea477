// Environment facts the program reads from the system.
#pragma once

#include <string>
#include <string_view>

namespace corvatel {

// Replaces every %NAME% with the value of the environment variable NAME. A
// reference to a variable that is not set stays as written, and so does a lone
// "%". Returns false when the result would exceed `maxLength` bytes.
bool expandEnvironmentReferences(std::string_view text, std::string& expanded, std::size_t maxLength = 32767);

// The user's application-data folder: $XDG_CONFIG_HOME/corvatel, or
// $HOME/.config/corvatel; empty when neither variable is set.
std::string applicationDataFolder();

// Where the program keeps what it writes for the user to read later (the chat
// logs): $XDG_STATE_HOME/corvatel when that is an absolute path, else
// $HOME/.local/state/corvatel; empty when neither can be used.
std::string stateFolder();

}  // namespace corvatel
