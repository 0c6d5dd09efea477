// Reading the user's lines. On a terminal every call handles one key (so the
// main loop regains control after each key and after a wake-up); otherwise it
// reads a whole line.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/result.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "platform/posix_terminal.h"

namespace corvatel {

class Keyboard {
 public:
  Keyboard();

  // Prepares the wake-up of a waiting readLine; without it wake does
  // nothing. Fails with the errno of the system's refusal.
  Status open() { return reader_.open(); }

  // -2 Ctrl+C or Ctrl+Backspace, -1 input ended or failed, 0 no line complete
  // yet (a key handled, or a wake-up), n > 0 a completed line of n characters.
  int readLine(std::string& line);

  // Waits up to `milliseconds` for keys without editing; returns true when
  // Ctrl+C or Ctrl+Backspace ended the wait early. Other keys that arrive are
  // kept for the editor when `keepKeys` is set, else discarded.
  bool waitForInterrupt(int milliseconds, bool keepKeys);

  // Makes a waiting readLine return 0.
  void wake() { reader_.wake(); }

  LineEditor& editor() { return editor_; }

 private:
  int readWholeLine(std::string& line);
  bool nextKey(Key& key, int& failure);
  int completeWord(Console& current);

  InputReader reader_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  LineEditor editor_;
};

Keyboard& keyboard();

inline int readLine(std::string& line) { return keyboard().readLine(line); }

}  // namespace corvatel
