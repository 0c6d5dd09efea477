// Turns the bytes a terminal sends for key presses into keys: UTF-8 characters,
// control keys and the escape sequences of the cursor keys. It never waits for
// the rest of an escape sequence: a lone ESC or an unknown sequence is dropped.
//
// Sequences understood (CSI = ESC [, SS3 = ESC O):
//   CSI A / B, SS3 A / B            Up, Down (modifiers ignored)
//   CSI C / D, SS3 C / D            Right, Left; with Ctrl or Alt (CSI 1;5C,
//                                   CSI 1;3D ...) a word right or left
//   SS3 c / d                       Ctrl+Right / Ctrl+Left (rxvt)
//   CSI H, CSI F, SS3 H, SS3 F      Home, End
//   CSI 1~ 7~ / 4~ 8~               Home / End
//   CSI 2~, CSI 3~                  Insert, Delete
//   CSI 127;5u, CSI 27;5;127~       Ctrl+Backspace (terminals that report it)
//   CSI 200~ ... CSI 201~           a bracketed paste, its text taken as is
//   ESC b, ESC f, ESC d             Alt+B, Alt+F, Alt+D
//   ESC DEL, ESC BS                 Alt+Backspace
//   ESC ESC                         Esc pressed twice
//
// A byte that does not continue a UTF-8 sequence ends it: the cut sequence
// becomes U+FFFD and the byte is decoded as itself (so Enter or Ctrl+C right
// after a stray lead byte still acts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvatel {

enum class KeyKind {
  Character,
  Enter,
  Tab,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  Insert,
  Interrupt,   // Ctrl+C or Ctrl+Backspace
  EndOfInput,  // Ctrl+D
  // Readline habits beside the keys above.
  WordLeft,         // Alt+B, Ctrl+Left
  WordRight,        // Alt+F, Ctrl+Right
  DeleteWordLeft,   // Ctrl+W, Alt+Backspace
  DeleteWordRight,  // Alt+D
  KillToStart,      // Ctrl+U
  KillToEnd,        // Ctrl+K
  Yank,             // Ctrl+Y
  Redraw,           // Ctrl+L
  Transpose,        // Ctrl+T
  ClearLine,        // Esc twice
  Paste,            // a bracketed paste; `text` holds it
  HistorySearch,    // Ctrl+R
  Cancel,           // Ctrl+G
};

struct Key {
  KeyKind kind;
  char32_t character = 0;  // for KeyKind::Character
  std::u32string text;     // for KeyKind::Paste
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Decodes `bytes` (any chunk of the input) and appends the keys found. An
  // incomplete UTF-8 character or paste at the end waits for the next chunk.
  void feed(std::string_view bytes, std::vector<Key>& keys);

 private:
  // Takes pasted bytes up to the end marker; false while it has not come.
  bool takePaste(std::vector<Key>& keys);

  std::string pending_;
  bool inPaste_ = false;
  std::string pasted_;          // bytes of the paste so far
  bool escapePressed_ = false;  // the last key was a lone ESC
};

}  // namespace corvatel
