// Turns the bytes a terminal sends for key presses into keys: UTF-8 characters,
// control keys and the escape sequences of the cursor keys. It never waits for
// the rest of a sequence: a lone ESC or an unknown sequence is dropped.
//
// Sequences understood (CSI = ESC [, SS3 = ESC O):
//   CSI A / B / C / D, SS3 A-D      Up, Down, Right, Left (modifiers ignored)
//   CSI H, CSI F, SS3 H, SS3 F      Home, End
//   CSI 1~ 7~ / 4~ 8~               Home / End
//   CSI 2~, CSI 3~                  Insert, Delete
//   CSI 127;5u, CSI 27;5;127~       Ctrl+Backspace (terminals that report it)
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
  Interrupt,  // Ctrl+C or Ctrl+Backspace
  EndOfInput, // Ctrl+D
};

struct Key {
  KeyKind kind;
  char32_t character = 0;  // for KeyKind::Character
  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // Decodes `bytes` (any chunk of the input) and appends the keys found. An
  // incomplete UTF-8 character at the end waits for the next chunk.
  void feed(std::string_view bytes, std::vector<Key>& keys);

 private:
  std::string pending_;
};

}  // namespace corvatel
