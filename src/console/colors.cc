/*
 * Turns colour indices into names and ANSI SGR sequences, and names back into indices.
 * colorFromName scans the sixteen-name table ignoring case, and colorName masks an index to its
 * low four bits before the lookup. colorSequence is the printing entry point: it handles the
 * default colour itself and otherwise takes the pair from lineColors and builds the SGR numbers
 * with the code helpers.
 */
#include "console/colors.h"

#include <array>

#include "base/utf8.h"

namespace corvatel {
namespace {

// A name's position is its colour index, so "light red" sits at 12, which is 8 | 4.
constexpr std::array<std::string_view, 16> kColorNames = {
    "black", "blue",       "green",       "aqua",       "red",       "purple",       "yellow",       "white",
    "gray",  "light blue", "light green", "light aqua", "light red", "light purple", "light yellow", "bright white",
};

// Console bits 1 blue, 2 green, 4 red map onto ANSI numbers red=1, green=2, blue=4.
int ansiNumber(int color) { return ((color & 4) ? 1 : 0) | ((color & 2) ? 2 : 0) | ((color & 1) ? 4 : 0); }

// The intensity bit moves to the bright range, so colour 12 gives 90 + 1 = 91.
std::string foregroundCode(int color) { return std::to_string(((color & 8) ? 90 : 30) + ansiNumber(color)); }
std::string backgroundCode(int color) { return std::to_string(((color & 8) ? 100 : 40) + ansiNumber(color)); }

}  // namespace

std::string_view colorName(int color) { return kColorNames[static_cast<std::size_t>(color & 0x0F)]; }

std::optional<int> colorFromName(std::string_view name) {
  for (std::size_t i = 0; i < kColorNames.size(); ++i) {
    if (equalNoCase(name, kColorNames[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

LineColors lineColors(int color, bool inverse, int baseAttribute) {
  const int baseBackground = (baseAttribute >> 4) & 0x0F;
  // With the assumed attribute 0x07 the base background is 0, so colour 0 in normal mode comes out
  // 0 on 0 and flips to 8 (gray) below.
  LineColors colors = inverse ? LineColors{baseBackground, color & 0x0F} : LineColors{color & 0x0F, baseBackground};
  if (colors.foreground == colors.background) colors.foreground ^= 8;
  return colors;
}

std::string colorSequence(int color, bool inverse, int baseAttribute) {
  // This is tested before any masking, because -1 & 0x0F would otherwise pass for bright white.
  if (color == kDefaultColor) return inverse ? "\x1b[7m" : "";
  const LineColors colors = lineColors(color, inverse, baseAttribute);
  // In normal mode the background stays the terminal's own; inverse lines
  // carry both colours.
  if (!inverse) return "\x1b[" + foregroundCode(colors.foreground) + "m";
  return "\x1b[" + foregroundCode(colors.foreground) + ";" + backgroundCode(colors.background) + "m";
}

}  // namespace corvatel
