// Console colours: an index 0-15 whose bits are 8 intensity, 4 red, 2 green and
// 1 blue, with the sixteen names the color command accepts. A line is printed in
// a foreground and background pair derived from the colour, the inverse switch
// and the colours already in effect, mapped onto ANSI SGR sequences.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvatel {

// Stands for "the terminal's own default colours" (SGR 39/49) where a colour
// index is expected: what printLine and printInverseLine use.
inline constexpr int kDefaultColor = -1;

// The colours assumed to be in effect when nothing was set: light gray on black,
// foreground in bits 0-3, background in bits 4-7.
inline constexpr int kAssumedTerminalAttribute = 0x07;

// Name of colour 0-15 ("black" ... "bright white").
std::string_view colorName(int color);
// Colour whose name equals `name` ignoring case.
std::optional<int> colorFromName(std::string_view name);

struct LineColors {
  int foreground;
  int background;
};

// Normal: the colour's low four bits on the base background. Inverse: the base
// background on the colour. When foreground and background come out equal the
// foreground's intensity bit flips, so the text stays readable.
LineColors lineColors(int color, bool inverse, int baseAttribute);

// The SGR sequence that selects a line's colours; empty for the terminal's
// default colours in normal mode; SGR 7 for them in inverse mode.
std::string colorSequence(int color, bool inverse, int baseAttribute = kAssumedTerminalAttribute);

inline constexpr std::string_view kResetColors = "\x1b[0m";

}  // namespace corvatel
