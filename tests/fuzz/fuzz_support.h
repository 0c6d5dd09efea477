// What the fuzz targets share: a console whose output goes nowhere but is
// checked on the way.
#pragma once

#include <memory>
#include <string_view>

#include "console/console.h"
#include "platform/terminal.h"

namespace corvatel::fuzzing {

// Swallows the program's output, stopping at the first control character a
// plain line may not hold (line feeds and tabs are harmless and kept, see
// visibleText): peers' bytes must never reach the terminal raw.
class CheckingTerminal : public Terminal {
 public:
  void write(std::string_view bytes) override {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) __builtin_trap();
    }
  }
  int columns() override { return 80; }
};

// Puts the checking console in place for the life of the process: plain
// lines, no colours, no input area, as when output goes to a file.
inline void useCheckingConsole() {
  static const bool done = [] {
    replaceConsole(std::make_unique<Console>(std::make_unique<CheckingTerminal>(), Console::Options{}));
    return true;
  }();
  (void)done;
}

}  // namespace corvatel::fuzzing
