#include "platform/environment.h"

#include <cstdlib>

namespace corvatel {

bool expandEnvironmentReferences(std::string_view text, std::string& expanded, std::size_t maxLength) {
  expanded.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('%', pos);
    const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) {
      expanded += text.substr(pos);
      break;
    }
    expanded += text.substr(pos, open - pos);
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      expanded += value;
      pos = close + 1;
    } else {
      // Not a reference: keep the first "%" and look again from the second,
      // which may open a reference of its own.
      expanded += '%';
      expanded += name;
      pos = close;
    }
  }
  return expanded.size() <= maxLength;
}

std::string applicationDataFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    return std::string(config) + "/corvatel";
  }
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/corvatel";
  return {};
}

std::string stateFolder() {
  // A relative XDG_STATE_HOME is to be ignored: it would depend on the folder
  // the program happens to start in.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    return std::string(state) + "/corvatel";
  }
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/state/corvatel";
  return {};
}

}  // namespace corvatel
