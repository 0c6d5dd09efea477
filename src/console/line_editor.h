// The editing rules of the command line, one key at a time, applied to the
// console's input area: typing in insert or overwrite mode, the cursor keys,
// Backspace and Delete, Enter, and recall from the history.
#pragma once

#include <string>

#include "console/console.h"
#include "console/history.h"
#include "console/keys.h"

namespace corvatel {

// Results of handling a key (a positive value is the length of a completed line).
inline constexpr int kLineInterrupted = -2;  // Ctrl+C or Ctrl+Backspace
inline constexpr int kInputEnded = -1;       // end of input, Ctrl+D on an empty line
inline constexpr int kNoLineYet = 0;

class LineEditor {
 public:
  LineEditor(Console& console, CommandHistory& history) : console_(console), history_(history) {}

  // Handles one key; the caller holds the console's lock. On a completed line
  // stores it (without trailing white space) in `line` and returns its length in
  // UTF-16 units.
  int handle(const Key& key, std::string& line);

  bool overwriteMode() const { return overwriteMode_; }

 private:
  void type(char32_t c);
  void eraseAt(std::size_t index, std::size_t newCursor);
  int enter(std::string& line);
  void recallPrevious();
  void recallNext();

  Console& console_;
  CommandHistory& history_;
  bool overwriteMode_ = false;
};

}  // namespace corvatel
