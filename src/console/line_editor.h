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
  explicit LineEditor(CommandHistory& history) : history_(history) {}

  // Handles one key on the input area of `console`, which the caller names at
  // every call (the process's console may be replaced between keys) and whose
  // lock it holds. On a completed line stores it (without trailing white
  // space) in `line` and returns its length in UTF-16 units.
  int handle(Console& console, const Key& key, std::string& line);

  bool overwriteMode() const { return overwriteMode_; }

 private:
  void type(Console& console, char32_t c);
  void eraseAt(Console& console, std::size_t index, std::size_t newCursor);
  int enter(Console& console, std::string& line);
  void recallPrevious(Console& console);
  void recallNext(Console& console);

  CommandHistory& history_;
  bool overwriteMode_ = false;
};

}  // namespace corvatel
